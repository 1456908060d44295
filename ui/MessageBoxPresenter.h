#pragma once
// ReportError's presenter in the viewer: a modal QMessageBox with only an OK button and no icon,
// titled with the application name. Called from another thread, the box is shown on the
// user-interface thread and the caller waits for it.
#include <QString>

// Shows the box and answers 1 (OK).
int ShowMessageBox(const QString& title, const QString& text);

// Installs the box as ReportError's presenter.
void InstallMessageBoxPresenter(const QString& title);
