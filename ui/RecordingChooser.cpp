/*
 * Answers the recording page's two questions, which recording to play and which folder to use,
 * either through a modal file dialog or from the lines of a text file. The dialog variant builds a
 * QFileDialog in a static factory, runs it and returns the first selected path. The text variant
 * ignores its arguments and looks up a fixed line. In both, an empty string means that nothing was
 * chosen, so callers need just one test for a cancel.
 */
#include "ui/RecordingChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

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
    // An empty preset, or one that ends in a slash, has no file name, and the dialog then opens
    // without a proposal.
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
    // The selection is tested as well as the result code, because constFirst needs a list that is
    // not empty.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().constFirst();
}

QString CDialogRecordingChooser::ChooseFolder(QWidget* parent, const QString& start) {
    auto dialog = MakeFolderDialog(parent, start);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().constFirst();
}

// Reads at most 64 KiB and splits it at line feeds. With the content "/tmp/a.ts" and one line
// feed, index 0 gives the path and index 1 an empty string, which counts as a cancel. A file that
// cannot be opened gives the same empty answer.
QString CAnswerFileRecordingChooser::Line(int index) const {
    QFile file(m_answerFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    return index < lines.size() ? lines[index].trimmed() : QString();
}

QString CAnswerFileRecordingChooser::ChooseRecording(QWidget*, const QString&, const QString&) {
    return Line(0);
}

QString CAnswerFileRecordingChooser::ChooseFolder(QWidget*, const QString&) {
    return Line(1);
}
