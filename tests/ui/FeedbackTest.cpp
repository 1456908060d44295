// What the viewer tells the user beside the pictures, offscreen: the words of a failed
// recording (each failure with its folder, free space and what to do, in English and through
// the German catalog), the notes on the picture (the recording mark, a note's kinds and its
// time), the first-start hint in the list and on the picture, the columns that follow the
// list's width, the everyday keys (Space, R, Ctrl+Left/Right, typed row numbers), the path
// field that elides in the middle, the video window's resize cursors, Qt's own catalog for
// German, the language of a first start and the export's proposed file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QPainter>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/LanguageCatalog.h"
#include "session/SessionCommands.h"
#include "tests/common/SessionCommandsStub.h"
#include "ui/ChannelExport.h"
#include "ui/ColumnFit.h"
#include "ui/ElidedPathEdit.h"
#include "ui/EverydayKeys.h"
#include "ui/FirstStartHint.h"
#include "ui/PictureNotes.h"
#include "ui/RecordingFeedback.h"
#include "ui/VideoWindow.h"

namespace {

// The path is fixed so that a case differs only in its problem and free space. Both space values
// count kilobytes: the reserve of 524288 is expected in the messages as 524.3 MB, so a thousand of
// them make one MB.
RecordingFailure Failure(RecordingProblem problem, std::int64_t freeSpace) {
    RecordingFailure f;
    f.problem = problem;
    f.folder = "/media/tv/Videos";
    f.path = "/media/tv/Videos/News 24_17-12-2026_13_05_09.ts";
    f.freeSpace = freeSpace;
    f.reserve = 524288;
    return f;
}

// The German catalog installed for the scope.
class GermanCatalog {
public:
    // The translator is installed only after a successful load. A test has to check Loaded()
    // first, otherwise its German expectations would be compared with English texts.
    GermanCatalog() {
        m_ok = m_translator.load(QStringLiteral(VORN_BIN_DIR "/OrvaneDE.qm"));
        if (m_ok) QCoreApplication::installTranslator(&m_translator);
    }
    // All tests share one application object, so a catalog left installed would turn the texts of
    // later tests German. The body runs before m_translator is destroyed, so the application never
    // holds a dead translator.
    ~GermanCatalog() { QCoreApplication::removeTranslator(&m_translator); }
    bool Loaded() const { return m_ok; }

private:
    // installTranslator takes no ownership, so the translator lives here as a member for as long
    // as it is installed.
    QTranslator m_translator;
    bool m_ok = false;
};

}  // namespace

// Runs one row per kind of problem through Headline and Message. The message must begin with the
// headline and name the folder in the same form whatever went wrong; the row adds the fragments
// special to its problem.
TEST(RecordingFeedback, EveryFailureNamesTheFolderTheFreeSpaceAndWhatToDo) {
    const struct {
        RecordingProblem problem;
        // In kilobytes, with -1 for a space that could not be measured. 80'000'000 gives 80000 MB,
        // and divided by 1024 that is 78.1 GB, while 9'000'000 is still written as 9000 MB.
        std::int64_t freeSpace;
        const char* headline;
        // Fragments that must occur somewhere in the message, compared without regard to case. The
        // leading space in " 0.0 MB free" matters: without it a text such as "10.0 MB free" would
        // match too.
        std::vector<const char*> says;
    } cases[] = {
        {RecordingProblem::NotStarted,
         80'000'000,
         "Recording not started: the folder cannot be written",
         {"cannot be written", "78.1 GB free", "make the folder writable"}},
        {RecordingProblem::BelowReserve,
         400'000,
         "Recording stopped: too little free space",
         {"only 400.0 MB free", "keeps 524.3 MB free", "Free some space"}},
        {RecordingProblem::WriteError,
         9'000'000,
         "Recording stopped: the file could not be written",
         {"could not be written", "9000 MB free", "Check the drive"}},
        {RecordingProblem::DiskFull,
         0,
         "Recording stopped: the disk is full",
         {"disk is full", " 0.0 MB free", "Free some space"}},
        {RecordingProblem::SpaceUnknown,
         -1,
         "Recording stopped: the free space cannot be measured",
         {"cannot be measured", "choose another video path"}},
    };
    for (const auto& c : cases) {
        const RecordingFailure f = Failure(c.problem, c.freeSpace);
        const QString message = CRecordingFeedback::Message(f);
        // The trace prints the whole message with any failed check, which also tells which row of
        // the table failed.
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(CRecordingFeedback::Headline(f), QString::fromUtf8(c.headline));
        EXPECT_TRUE(message.contains("Folder: /media/tv/Videos, "));
        EXPECT_EQ(message.count('\n'), 2);  // headline, where, what to do
        EXPECT_TRUE(message.startsWith(CRecordingFeedback::Headline(f)));
        for (const char* text : c.says)
            EXPECT_TRUE(message.contains(QString::fromUtf8(text), Qt::CaseInsensitive)) << text;
    }
    // Running takes milliseconds and bytes. The 400 ms are dropped, and 47'815'065 / 1048576 lies
    // just below 45.6, so the size is rounded and not cut off.
    EXPECT_EQ(CRecordingFeedback::Running(65'400, 47'815'065), "Recording 0:01:05, 45.6 MB");
    EXPECT_EQ(CRecordingFeedback::Duration(3'725'000), "1:02:05");
    // A negative time, as a clock set back could give, reads as zero and not as a negative
    // duration.
    EXPECT_EQ(CRecordingFeedback::Duration(-5), "0:00:00");
    // Size counts bytes in steps of 1024, unlike the free space in the failure messages: 524'288 /
    // 1024 = 512 KB, and 2'480'000'000 / 1024³ = 2.31 GB.
    EXPECT_EQ(CRecordingFeedback::Size(524'288), "512 KB");
    EXPECT_EQ(CRecordingFeedback::Size(2'480'000'000LL), "2.31 GB");
}

// Position chooses its form by the mode flags: position and length during playback, the distance
// behind live while time shifting, and an empty text when neither flag is set.
TEST(RecordingFeedback, ThePositionReadsAsTimes) {
    // Sets only the playback fields; the time-shifting ones keep the defaults of PositionTimes.
    auto playback = [](std::int64_t pos, std::int64_t len) {
        PositionTimes t;
        t.playback = true;
        t.positionMs = pos;
        t.lengthMs = len;
        return CRecordingFeedback::Position(t);
    };
    auto shifted = [](std::int64_t behind) {
        PositionTimes t;
        t.timeShifting = true;
        t.behindLiveMs = behind;
        return CRecordingFeedback::Position(t);
    };
    // Hours appear only when there are any, so 65 s reads "1:05" here, where Duration would write
    // "0:01:05".
    EXPECT_EQ(playback(65'000, 600'000), "1:05 / 10:00");
    EXPECT_EQ(playback(3'725'000, 7'200'000), "1:02:05 / 2:00:00");
    EXPECT_EQ(playback(5'000, -1), "0:05");  // length not known yet
    // An unknown position empties the text altogether, whereas an unknown length only drops the
    // part after the slash.
    EXPECT_EQ(playback(-1, -1), "");
    EXPECT_EQ(shifted(0), "live");
    // A lag of 1'999 ms still counts as live, so the display does not flicker between "live" and a
    // second or so of delay. 35 s is shown with a minus sign, as time behind the broadcast.
    EXPECT_EQ(shifted(1'999), "live");
    EXPECT_EQ(shifted(35'000), "-0:35");
    EXPECT_EQ(shifted(-1), "");
    EXPECT_EQ(CRecordingFeedback::Position(PositionTimes{}), "");  // live viewing
}

TEST(RecordingFeedback, GermanTextsComeFromTheCatalog) {
    GermanCatalog german;
    // Stops the test here when the catalog file could not be loaded; the checks below would
    // otherwise all fail for that one reason.
    ASSERT_TRUE(german.Loaded());
    const RecordingFailure reserve = Failure(RecordingProblem::BelowReserve, 400'000);
    EXPECT_EQ(CRecordingFeedback::Headline(reserve),
              QString::fromUtf8("Aufnahme beendet: zu wenig freier Speicher"));
    const QString message = CRecordingFeedback::Message(reserve);
    EXPECT_TRUE(message.contains("/media/tv/Videos")) << message.toStdString();
    // The number keeps its decimal point in German as well; only the words around it come from the
    // catalog.
    EXPECT_TRUE(message.contains(QString::fromUtf8("400.0 MB frei"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8("524.3 MB"))) << message.toStdString();
    EXPECT_EQ(CRecordingFeedback::Running(65'400, 47'815'065),
              QString::fromUtf8("Aufnahme 0:01:05, 45.6 MB"));
    PositionTimes live;
    live.timeShifting = true;
    live.behindLiveMs = 0;
    // The word is the same in both languages, so this check also holds with the English texts.
    EXPECT_EQ(CRecordingFeedback::Position(live), "live");
    EXPECT_EQ(CFirstStartHint::Text(),
              QString::fromUtf8("Noch keine Sender: Öffnen Sie mit der ersten Schaltfläche die "
                                "Einstellungen und drücken Sie Suchlauf"));
}

TEST(PictureNotes, TheMarkAndTheNotesShowAndGoByKindAndTime) {
    CPictureNotes notes;
    QImage before(320, 240, QImage::Format_RGB32);
    before.fill(Qt::black);
    // QImage shares its pixels until one copy is written to. Painting on image detaches it, so
    // before stays black for the comparison.
    QImage image = before;
    {
        // The painter lives in its own block so that painting has ended before the image is read.
        QPainter p(&image);
        notes.Paint(p, image.rect());
    }
    EXPECT_EQ(image, before);  // nothing to say, nothing painted

    notes.SetRecordingMark(true);
    {
        QPainter p(&image);
        notes.Paint(p, image.rect());
    }
    // A red dot in the bottom right corner, nothing in the middle.
    int red = 0;
    // Counts clearly red pixels in the corner area, x 200 to 319 and y 200 to 239. Asking for more
    // than 20 of these 4800 leaves the dot's exact size, place and smoothed edge open.
    for (int y = 200; y < 240; ++y)
        for (int x = 200; x < 320; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 60) ++red;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(image.pixelColor(160, 120), QColor(Qt::black));

    // One note is held at a time, together with its kind. ClearNote removes it only when the kind
    // matches, so one source of notes cannot wipe out another's message.
    notes.ShowNote(CPictureNotes::Kind::Recording, "Recording stopped");
    notes.ClearNote(CPictureNotes::Kind::FirstStart);  // another kind: stays
    EXPECT_EQ(notes.NoteText(), "Recording stopped");
    notes.ShowNote(CPictureNotes::Kind::EndOfFile, "end");  // a newer note replaces it
    EXPECT_EQ(notes.NoteKind(), CPictureNotes::Kind::EndOfFile);
    notes.ClearNote(CPictureNotes::Kind::EndOfFile);
    EXPECT_EQ(notes.NoteKind(), CPictureNotes::Kind::None);
    EXPECT_TRUE(notes.NoteText().isEmpty());

    // The last argument limits the note to one second. qWaitFor keeps handling events so that the
    // note can expire; the 10000 ms are only an upper limit for a slow machine.
    notes.ShowNote(CPictureNotes::Kind::Recording, "for a second", 1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return notes.NoteKind() == CPictureNotes::Kind::None; }, 10000));
}

TEST(FirstStartHint, AnEmptyListAndThePictureSayWhatToDoUntilChannelsCome) {
    QTreeWidget list;
    list.resize(400, 200);
    // The list has to be shown, because a child of a hidden widget is never visible and the checks
    // on the label would prove nothing.
    list.show();
    CPictureNotes notes;
    CFirstStartHint hint(&list, &notes);
    // The label is a child of the viewport, found by its object name. It exists from construction
    // but stays hidden until the first Update(true).
    auto* label = list.viewport()->findChild<QLabel*>("firstStartHint");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());

    hint.Update(true);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(),
              "No channels yet: open the settings with the first button and press Auto Scan");
    EXPECT_EQ(notes.NoteText(), label->text());
    // The label covers the whole viewport and has to follow it when the list is resized.
    EXPECT_EQ(label->geometry(), list.viewport()->rect());
    list.resize(600, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->geometry(), list.viewport()->rect());

    // A failure note on the picture is not the hint's to clear.
    hint.Update(false);
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(notes.NoteKind(), CPictureNotes::Kind::None);
    notes.ShowNote(CPictureNotes::Kind::Recording, "failed");
    // Clearing goes by kind: the hint removes its own note, as checked above, but leaves the
    // recording's note standing.
    hint.Update(false);
    EXPECT_EQ(notes.NoteText(), "failed");
}

// Default widths raised to their headings' text widths ("Kanal", "Anbieter" in German), the
// lack taken from the others' room: the row keeps the list's width while the headings fit.
TEST(ColumnFit, DefaultWidthsAreAtLeastTheirHeadingsAndKeepTheRowsWidth) {
    // The minimum holds the heading widths. At 440 the shares give 440 * 11 / 100 = 48 and 440 *
    // 15 / 100 = 66, below 62 and 75, so the other three columns give up about 23 pixels. The
    // exact result is left to the bounds below, hence the empty expected list.
    struct Case {
        int width;
        std::vector<int> minimum;
        std::vector<int> expected;
    } cases[] = {
        {1000, {60, 50, 70, 60, 60}, {260, 110, 150, 240, 240}},  // all fit: the shares
        {440, {60, 62, 75, 60, 60}, {}},                          // Kanal, Anbieter raised
        {200, {80, 80, 80, 80, 80}, {80, 80, 80, 80, 80}},        // too narrow: headings win
    };
    for (const Case& c : cases) {
        // The second argument holds the shares in percent, adding up to 100, so a width of 1000
        // gives 260, 110, 150, 240 and 240 when no heading needs more.
        const std::vector<int> widths =
            CColumnFit::Widths(c.width, {26, 11, 15, 24, 24}, c.minimum);
        int total = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            EXPECT_GE(widths[i], c.minimum[i]) << c.width << " column " << i;
            total += widths[i];
        }
        if (c.width >= 1000) EXPECT_EQ(widths, c.expected);
        if (c.width == 440) {
            // The row may fall short by up to five pixels, one per column for rounding down, but
            // must not be wider than the list.
            EXPECT_LE(total, c.width);
            EXPECT_GE(total, c.width - 5);
            EXPECT_GT(widths[3], 90);  // Current and Next stay wide
            EXPECT_EQ(widths[3], widths[4]);
        }
        // Five headings of 80 need 400 pixels in a list of 200. Here the row becomes wider than
        // the list, as no column may cut its heading.
        if (c.width == 200) EXPECT_EQ(widths, c.expected);
    }
}

// A narrower list (a scroll bar coming, the window made smaller) keeps every heading whole.
TEST(ColumnFit, FittingToANarrowerListKeepsTheHeadingsWhole) {
    QTreeWidget list;
    list.setHeaderLabels({"Programm", "Kanal", "Anbieter", "Aktuell", "Danach"});
    // With the last section stretched, Qt would set the last column's width itself and the
    // measured widths would not be those of CColumnFit.
    list.header()->setStretchLastSection(false);
    list.resize(600, 200);
    list.show();
    QCoreApplication::processEvents();
    CColumnFit fit(&list);
    const int w = list.viewport()->width();
    const std::vector<int> widths = CColumnFit::Widths(w, {26, 11, 15, 24, 24});
    for (int c = 0; c < 5; ++c) list.setColumnWidth(c, widths[c]);
    // Records the present column widths as shares of w; Fit works from these, so the widths must
    // be set before this call.
    fit.TakeShares(w);
    // Picks a width at which the share of "Anbieter" is about 6 pixels too small for its heading,
    // whatever the font. With a heading of 75 pixels: 75 * 100 / 15 - 40 = 460, and 15 percent of
    // 460 is 69.
    const int narrow = CColumnFit::HeadingWidth(&list, "Anbieter") * 100 / 15 - 40;
    fit.Fit(narrow);
    int total = 0;
    for (int c = 0; c < 5; ++c) {
        const QString heading = list.headerItem()->text(c);
        EXPECT_GE(list.columnWidth(c), CColumnFit::HeadingWidth(&list, heading))
            << heading.toStdString();
        total += list.columnWidth(c);
    }
    EXPECT_LE(total, narrow + 5);
}

TEST(ColumnFit, ColumnsKeepTheirSharesWhenTheListIsResizedOrAColumnIsDragged) {
    QTreeWidget list;
    list.setColumnCount(5);
    list.header()->setStretchLastSection(false);
    list.resize(500, 200);
    list.show();
    QCoreApplication::processEvents();
    // From here on the object follows the list's own resizes; this test never calls Fit itself.
    CColumnFit fit(&list);
    const int w = list.viewport()->width();
    const std::vector<int> widths = CColumnFit::Widths(w, {26, 9, 17, 24, 24});
    for (int c = 0; c < 5; ++c) list.setColumnWidth(c, widths[c]);
    fit.TakeShares(w);

    list.resize(1000, 200);
    QCoreApplication::processEvents();
    const int wide = list.viewport()->width();
    int total = 0;
    for (int c = 0; c < 5; ++c) total += list.columnWidth(c);
    EXPECT_NEAR(total, wide, 10);                          // each width rounded down from its share
    EXPECT_NEAR(list.columnWidth(3), wide * 24 / 100, 2);  // Current
    EXPECT_NEAR(list.columnWidth(4), wide * 24 / 100, 2);  // Next

    // The user widens the first column past the list's width: the next resize fits the whole
    // row into the list again, each column in its new proportion.
    list.setColumnWidth(0, wide / 2);
    // The row is now wider than the list. If wide is 1000, column 0 has 500 and the others about
    // 740 together, so its share is 500 / 1240 = 0.40 and it should get about 200 pixels of a list
    // 500 wide.
    int row = 0;
    for (int c = 0; c < 5; ++c) row += list.columnWidth(c);
    const double share = double(wide / 2) / row;
    list.resize(500, 200);
    QCoreApplication::processEvents();
    EXPECT_NEAR(list.columnWidth(0), share * list.viewport()->width(), 2);
    total = 0;
    for (int c = 0; c < 5; ++c) total += list.columnWidth(c);
    EXPECT_NEAR(total, list.viewport()->width(), 5);
}

namespace {
// The session's commands as the keys reach them.
class CKeySession : public vorn_test::CSessionCommandsStub {
public:
    // The test sets these directly to put the session into live viewing, playback or time
    // shifting.
    bool active = true, playback = false, timeShifting = false;
    // Both in percent. Seeks do not change the position, so each key press starts from the value
    // the test has set.
    std::int64_t position = 50, available = 100;
    // Records row switches, pause, run and seeks in the order they come; the other commands leave
    // no trace here.
    std::vector<std::string> calls;
    bool IsGraphActive() const override { return active; }
    bool IsPlayback() const override { return playback; }
    bool IsTimeShifting() const override { return timeShifting; }
    bool IsRecording() const override { return false; }
    int SwitchToRow(int row) override {
        calls.push_back("Row=" + std::to_string(row));
        return 0;
    }
    int Next() override { return 0; }
    int Previous() override { return 0; }
    void ShowList(int) override {}
    int SelectAudioTrack(int) override { return 0; }
    int SwitchAgain() override { return 0; }
    void RunGraphs() override { calls.push_back("Run"); }
    void PauseGraphs() override { calls.push_back("Pause"); }
    void StopGraphs() override {}
    void SeekToStart() override {}
    void SeekToEnd() override {}
    void SeekToPercent(int p) override { calls.push_back("Seek=" + std::to_string(p)); }
    HRESULT GetPositionPercent(std::int64_t* p, std::int64_t* a) override {
        *p = position;
        *a = available;
        return S_OK;
    }
    HRESULT StartRecording(std::optional<int>) override { return S_OK; }
    void StopRecording() override {}
    void TearDownGraphs() override {}
    HRESULT BuildPlaybackGraph(const std::string&) override { return S_OK; }
    std::string RecordingFolder() const override { return {}; }
    void SetRecordingFolder(const std::string&) override {}
    void PrepareStreamBuffer() override {}
    void SetScanning(bool) override {}
    void SetTimeShifting(bool) override {}
};
}  // namespace

// Space and R go out through the hooks, while seeking and row switches go to the session.
// HandleKey returns whether the key was taken, so the caller can pass on the rest.
TEST(EverydayKeys, SpaceRecordSeekAndTypedRowNumbers) {
    CKeySession session;
    int rows = 25, playPauses = 0, records = 0;
    QString typed;
    CEverydayKeys::Hooks hooks;
    // The hook reads rows at each call, so the test can shorten the list later without a new
    // CEverydayKeys.
    hooks.rowCount = [&] { return rows; };
    hooks.playPause = [&] { ++playPauses; };
    hooks.toggleRecording = [&] { ++records; };
    hooks.typed = [&](const QString& t) { typed = t; };
    CEverydayKeys keys(session, hooks);

    EXPECT_TRUE(keys.HandleKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_TRUE(keys.HandleKey(Qt::Key_R, Qt::NoModifier));
    EXPECT_EQ(playPauses, 1);
    EXPECT_EQ(records, 1);
    // The cursor keys stay the channel's and the volume's; modified letters are not these keys.
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        EXPECT_FALSE(keys.HandleKey(key, Qt::NoModifier)) << key;
    EXPECT_FALSE(keys.HandleKey(Qt::Key_R, Qt::ControlModifier));

    // Seeking: nothing live; a step of the window while playing or time shifting, held
    // inside what is available.
    EXPECT_TRUE(keys.HandleKey(Qt::Key_Right, Qt::ControlModifier));
    // During live viewing the key counts as handled although there is nowhere to seek to, so it
    // does not fall through to another use of the cursor keys.
    EXPECT_TRUE(session.calls.empty());
    session.playback = true;
    // A step is 5 percent: from 50 to 55, and with Left from 50 again to 45. Each seek is enclosed
    // by a pause and a run.
    keys.HandleKey(Qt::Key_Right, Qt::ControlModifier);
    keys.HandleKey(Qt::Key_Left, Qt::ControlModifier);
    session.timeShifting = true, session.playback = false;
    // 98 + 5 would be 103 and is held at the available 100; below, 2 - 5 is held at 0.
    session.position = 98;
    keys.HandleKey(Qt::Key_Right, Qt::ControlModifier);
    session.position = 2;
    keys.HandleKey(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(session.calls,
              (std::vector<std::string>{"Pause", "Seek=55", "Run", "Pause", "Seek=45", "Run",
                                        "Pause", "Seek=100", "Run", "Pause", "Seek=0", "Run"}));
    session.calls.clear();

    // Digits form a row number: "1" then "2" is row 12 (index 11), switched to at once as no
    // further digit could make a row of 25; "2" alone could still become 20..25, so it waits
    // for the typing to pause. Row 0 and rows beyond the list do nothing.
    keys.HandleKey(Qt::Key_1, Qt::NoModifier);
    EXPECT_TRUE(session.calls.empty());
    // Digits from the number pad arrive with the keypad modifier and must count like the others,
    // even mixed within one number.
    keys.HandleKey(Qt::Key_2, Qt::KeypadModifier);
    EXPECT_EQ(typed, "12");
    EXPECT_EQ(session.calls, std::vector<std::string>{"Row=11"});
    session.calls.clear();
    keys.HandleKey(Qt::Key_2, Qt::NoModifier);
    EXPECT_EQ(keys.Typed(), "2");
    EXPECT_TRUE(session.calls.empty());
    // Waits for the pause that ends the typing, with events still handled. Row 2 then reaches the
    // session as index 1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.calls.empty(); }, 10000));
    EXPECT_EQ(session.calls, std::vector<std::string>{"Row=1"});
    session.calls.clear();
    // The zero is taken as a key but leaves nothing typed, so it cannot become the start of a
    // later number.
    EXPECT_TRUE(keys.HandleKey(Qt::Key_0, Qt::NoModifier));
    EXPECT_EQ(keys.Typed(), QString());
    // With five rows a 9 can neither be a row nor begin one, so it is dropped at once instead of
    // waiting for more digits.
    rows = 5;
    keys.HandleKey(Qt::Key_9, Qt::NoModifier);
    EXPECT_TRUE(session.calls.empty());
    EXPECT_EQ(keys.Typed(), QString());
}

TEST(ElidedPathEdit, ALongPathKeepsItsFileNameInView) {
    CElidedPathEdit edit;
    // 150 pixels are far too few for the path below, which forces the field to shorten it.
    edit.resize(150, 22);
    edit.show();
    const QString path =
        "/home/viewer/Videos/recordings/of/this/week/News 24_17-12-2026_13_05_09.ts";
    edit.setText(path);
    const QString shown = edit.ShownText();
    EXPECT_NE(shown, path);
    // The ellipsis character must be there while the start and the file's ending stay visible, so
    // the cut lies in the middle.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".ts")) << shown.toStdString();
    // Only the display is shortened. text() still returns the full path, so whoever reads the
    // field gets a usable one, and the tool tip shows it in full.
    EXPECT_EQ(edit.text(), path);
    EXPECT_EQ(edit.toolTip(), path);
    edit.setText("/v/a.ts");
    EXPECT_EQ(edit.ShownText(), "/v/a.ts");
}

TEST(VideoWindow, TheResizeBorderShowsTheCursorOfItsEdge) {
    // The empty set of edges stands for the inside of the window. Opposite corners share a cursor:
    // top left and bottom right lie on one diagonal, top right and bottom left on the other.
    const struct {
        Qt::Edges edges;
        Qt::CursorShape shape;
    } cases[] = {
        {{}, Qt::ArrowCursor},
        {Qt::LeftEdge, Qt::SizeHorCursor},
        {Qt::RightEdge, Qt::SizeHorCursor},
        {Qt::TopEdge, Qt::SizeVerCursor},
        {Qt::BottomEdge, Qt::SizeVerCursor},
        {Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
        {Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
        {Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
        {Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVideoWindow::CursorForEdges(c.edges), c.shape) << int(c.edges);

    // The window receives pointers to these two flags, so they are declared before it and outlive
    // it.
    std::atomic<int> closing{0}, fullScreen{0};
    CVideoWindow window(nullptr, &closing, &fullScreen);
    window.resize(320, 240);
    window.show();
    // No button is pressed: the cursor must change on hovering alone. At x = 2 and half the height
    // only the left edge is near.
    QTest::mouseMove(&window, QPoint(2, 120));
    EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(&window, QPoint(160, 120));
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    // Two pixels short of 320 by 240 in both directions, so the right and bottom edges apply
    // together and give the diagonal cursor.
    QTest::mouseMove(&window, QPoint(318, 238));
    EXPECT_EQ(window.cursor().shape(), Qt::SizeFDiagCursor);
}

TEST(Language, AFirstStartFollowsTheDesktopAndQtsDialogsFollowTheChoice) {
    // The result is 1 for English and 0 for German. The language decides, not the country, and any
    // other language tested here falls back to English.
    EXPECT_EQ(vorn_language::EnglishForLocale(QLocale(QLocale::German, QLocale::Germany)), 0);
    EXPECT_EQ(vorn_language::EnglishForLocale(QLocale(QLocale::German, QLocale::Austria)), 0);
    EXPECT_EQ(vorn_language::EnglishForLocale(QLocale(QLocale::English, QLocale::UnitedKingdom)),
              1);
    EXPECT_EQ(vorn_language::EnglishForLocale(QLocale(QLocale::French, QLocale::France)), 1);
    EXPECT_EQ(vorn_language::EnglishForLocale(QLocale::c()), 1);

    EXPECT_EQ(vorn_language::LoadQtCatalog(1), nullptr);  // English: Qt's own texts
    auto qt = vorn_language::LoadQtCatalog(0);
    // Qt's catalog is a separate package, so its absence skips the rest; the checks above have run
    // by then.
    if (!qt) GTEST_SKIP() << "qtbase_de.qm is not installed (qt6-translations-l10n)";
    // The lookup needs Qt's own context and source text exactly, including the ampersand that
    // marks the shortcut key.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), "&Öffnen");
}

TEST(CommandLine, HelpAndVersionAnswerAndOtherArgumentsStart) {
    // A code of 0 means the option was answered and the program can end with it; -1 means the
    // program should start, with unknown options left alone for Qt to read.
    const struct {
        std::vector<const char*> args;
        int code;
        const char* says;
    } cases[] = {
        {{"VornTV", "--help"}, 0, "Usage: VornTV"},     {{"VornTV", "-h"}, 0, "--version"},
        {{"VornTV", "--version"}, 0, "VornTV 1.2.5"},   {{"VornTV"}, -1, ""},
        {{"VornTV", "-platform", "offscreen"}, -1, ""},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        // argv ends with a null pointer as in a real main, and the count passed below leaves it
        // out.
        argv.push_back(nullptr);
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        const int code =
            vorn_cmdline::HandleInfoOptions(static_cast<int>(c.args.size()), argv.data(), out);
        // open_memstream sets text and size reliably only after a flush or close, so the stream is
        // closed before the buffer is read. The buffer then belongs to the caller and is freed
        // once it has been copied.
        std::fclose(out);
        const std::string printed = text ? text : "";
        std::free(text);
        EXPECT_EQ(code, c.code) << c.args.back();
        EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
        // Searching for an empty string always succeeds, so for the rows that start the program
        // this is the check that nothing was printed.
        if (c.code < 0) EXPECT_TRUE(printed.empty());
    }
}

TEST(ChannelExport, TheProposalIsADatedFileInTheDocumentsFolder) {
    // The date is passed in, which makes the name predictable. Year, month and day are padded with
    // zeros, so the files sort by date.
    EXPECT_EQ(vorn_export::ProposedPath("/home/viewer/Documents", QDate(2027, 1, 2)),
              "/home/viewer/Documents/channels-2027-01-02.dat");
    // The folder depends on the user's system, so only its presence can be checked.
    EXPECT_FALSE(vorn_export::DocumentsFolder().isEmpty());
}

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when QApplication is constructed, so the variable has to be
    // set before that. The tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The tests run while app is alive, as widgets, timers and translators all depend on it.
    return RUN_ALL_TESTS();
}
