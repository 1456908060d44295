#pragma once
// The two choosers of the recording page: a recording to play and the recording folder.
// The page asks through IRecordingChooser, so tests answer without a dialog on screen;
// CDialogRecordingChooser is the real one (QFileDialog).
#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

class IRecordingChooser {
public:
    virtual ~IRecordingChooser() = default;
    // An existing .ts file to play, or empty when cancelled. The dialog starts in `folder`
    // with `preset` (the page's recording file) as the proposed name.
    virtual QString ChooseRecording(QWidget* parent, const QString& folder,
                                    const QString& preset) = 0;
    // An existing folder, or empty when cancelled. The browser starts in `start`.
    virtual QString ChooseFolder(QWidget* parent, const QString& start) = 0;
};

class CDialogRecordingChooser : public IRecordingChooser {
public:
    QString ChooseRecording(QWidget* parent, const QString& folder, const QString& preset) override;
    QString ChooseFolder(QWidget* parent, const QString& start) override;

    // The dialogs as ChooseRecording and ChooseFolder open them (not yet shown).
    static std::unique_ptr<QFileDialog> MakeRecordingDialog(QWidget* parent, const QString& folder,
                                                            const QString& preset);
    static std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget* parent, const QString& start);
};

// A chooser that answers from a text file instead of showing a dialog (the end-to-end tests
// drive the real program through it): line 1 is the recording to play, line 2 the folder. The
// file is read at every question, so a test can write the answer once it knows it; a missing
// file or an empty line is a cancel.
class CAnswerFileRecordingChooser : public IRecordingChooser {
public:
    explicit CAnswerFileRecordingChooser(QString answerFile)
        : m_answerFile(std::move(answerFile)) {}
    QString ChooseRecording(QWidget* parent, const QString& folder, const QString& preset) override;
    QString ChooseFolder(QWidget* parent, const QString& start) override;

private:
    QString Line(int index) const;
    QString m_answerFile;
};
