#include "ui/RecordingChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

std::unique_ptr<QFileDialog> CDialogRecordingChooser::MakeRecordingDialog(QWidget* parent,
                                                                          const QString& folder,
                                                                          const QString& preset) {
    auto dialog = std::make_unique<QFileDialog>(
        parent, QCoreApplication::translate("CRecordingChooser", "Open Recording"), folder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("TS (*.ts)"));
    dialog->setDefaultSuffix(QStringLiteral("ts"));
    dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setSizeGripEnabled(true);
    // Only the name: the dialog stays in the recording folder even when the last recording
    // was opened from elsewhere.
    const QString name = QFileInfo(preset).fileName();
    if (!name.isEmpty()) dialog->selectFile(name);
    return dialog;
}

std::unique_ptr<QFileDialog> CDialogRecordingChooser::MakeFolderDialog(QWidget* parent,
                                                                       const QString& start) {
    auto dialog = std::make_unique<QFileDialog>(
        parent, QCoreApplication::translate("CRecordingChooser", "Recording Folder"), start);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    return dialog;
}

QString CDialogRecordingChooser::ChooseRecording(QWidget* parent, const QString& folder,
                                                 const QString& preset) {
    auto dialog = MakeRecordingDialog(parent, folder, preset);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().constFirst();
}

QString CDialogRecordingChooser::ChooseFolder(QWidget* parent, const QString& start) {
    auto dialog = MakeFolderDialog(parent, start);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().constFirst();
}
