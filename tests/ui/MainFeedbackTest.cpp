// The main window's feedback on the emulated module: the first-start hint with no channels, a
// recording that cannot start told on the picture and on the page, the recording mark, the
// keys that type a row number and pause, and the note at the end of a played file.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <fstream>

#include "tests/ui/UiTestEnv.h"
#include "ui/EverydayKeys.h"
#include "ui/FirstStartHint.h"
#include "ui/ListCtrlEx.h"
#include "ui/PictureNotes.h"
#include "ui/RecordPlay.h"

using namespace uitest;

namespace {
class UiMainFeedback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InitGstreamer()) GTEST_SKIP() << "vornts.so not loadable";
        if (MuxFile().empty()) GTEST_SKIP() << "no test multiplex (ffmpeg missing?)";
    }
};

void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}
}  // namespace

TEST_F(UiMainFeedback, WithNoChannelsTheListAndThePictureSayWhatToDo) {
    Env env(true, false);
    auto dlg = env.MakeWindow();
    dlg->show();
    ASSERT_NE(dlg->FirstStartHint(), nullptr);
    EXPECT_TRUE(dlg->FirstStartHint()->Shown());
    auto* label = dlg->List()->viewport()->findChild<QLabel*>("firstStartHint");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(dlg->PictureNotes()->NoteKind(), CPictureNotes::Kind::FirstStart);
    EXPECT_EQ(dlg->PictureNotes()->NoteText(), CFirstStartHint::Text());

    // A scan fills the store: the hint goes with the first channels.
    Env filled(false, true);
    for (ChannelRecord* r : filled.channels->TvList())
        env.channels->Combined().push_back(std::make_unique<ChannelRecord>(*r));
    env.channels->Split();
    dlg->FillChannelList();
    EXPECT_FALSE(dlg->FirstStartHint()->Shown());
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(dlg->PictureNotes()->NoteKind(), CPictureNotes::Kind::None);
}

// A recording folder where no file can be made (a file stands in its place): the record key
// starts the recording, the first check ends it, and the picture and the page both say why
// with the folder; the recording mark comes and goes.
TEST_F(UiMainFeedback, ARecordingThatCannotStartIsToldOnThePictureAndThePage) {
    Env env;
    auto dlg = env.MakeWindow();
    dlg->show();
    ASSERT_TRUE(WaitFor([&] { return dlg->CurrentChannel() != nullptr; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    const std::string blocked = env.dir.File("blocked");
    std::ofstream(blocked) << "not a folder";
    env.session->SetRecordingFolder(blocked);

    Key(dlg->List(), Qt::Key_R);
    EXPECT_TRUE(env.session->Recording().IsRecording());
    EXPECT_TRUE(dlg->PictureNotes()->RecordingMark());
    ASSERT_TRUE(WaitFor([&] { return !env.session->Recording().IsRecording(); }, 5000));
    EXPECT_FALSE(dlg->PictureNotes()->RecordingMark());
    EXPECT_EQ(dlg->PictureNotes()->NoteKind(), CPictureNotes::Kind::Recording);
    const QString note = dlg->PictureNotes()->NoteText();
    EXPECT_TRUE(note.startsWith("Recording not started: the folder cannot be written\nFolder: "))
        << note.toStdString();
    EXPECT_TRUE(note.contains(QString::fromStdString(blocked))) << note.toStdString();
    CRecordPlay* page = dlg->RecordPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->StatusText(), "Recording not started: the folder cannot be written");
    EXPECT_TRUE(note.endsWith(page->MessageText())) << page->MessageText().toStdString();
    EXPECT_EQ(page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
}

// Typing "2" in a list of three switches to row 2 at once (no row 20..29); Space pauses and
// resumes the picture.
TEST_F(UiMainFeedback, TypedRowNumbersSwitchAndSpacePauses) {
    Env env;
    auto dlg = env.MakeWindow();
    dlg->show();
    ASSERT_TRUE(WaitFor([&] { return dlg->CurrentChannel() != nullptr; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    QTest::qWait(600);  // past the switch guard
    Key(dlg->List(), Qt::Key_2);
    ASSERT_TRUE(WaitFor([&] { return dlg->SelectedPosition() == 1 && !dlg->Switching(); }, 5000));
    EXPECT_EQ(dlg->CurrentChannel()->ServiceName(), "alpha Zwei");

    Key(dlg->List(), Qt::Key_Space);
    EXPECT_TRUE(env.session->IsPausedByUser());
    Key(dlg->List(), Qt::Key_Space);
    EXPECT_FALSE(env.session->IsPausedByUser());
}

// A played file that comes to its end keeps its last picture with a note, which goes when the
// file is played from its start again.
TEST_F(UiMainFeedback, TheEndOfAPlayedFileIsShown) {
    Env env;
    auto dlg = env.MakeWindow();
    dlg->show();
    ASSERT_TRUE(WaitFor([&] { return dlg->CurrentChannel() != nullptr; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    env.session->TearDownGraphs();
    ASSERT_EQ(env.session->BuildPlaybackGraph(MuxFile()), S_OK);
    ASSERT_TRUE(WaitFor(
        [&] { return dlg->PictureNotes()->NoteKind() == CPictureNotes::Kind::EndOfFile; }, 30000));
    EXPECT_TRUE(dlg->PictureNotes()->NoteText().startsWith("End of the recording"));
    env.session->SeekToStart();
    env.session->RunGraphs();
    EXPECT_TRUE(WaitFor(
        [&] { return dlg->PictureNotes()->NoteKind() == CPictureNotes::Kind::None; }, 10000));
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
