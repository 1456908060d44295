#pragma once
// CPictureNotes: what the picture says beside the on-screen display's items: a small
// recording mark in the bottom right corner while a recording runs, and one note in the middle
// (what to do on a first start, why a recording failed, the end of a played file). A note stays
// until it is replaced or cleared, or, when shown for a time, until that runs out. The video window
// paints them over the picture.
//
// Threads: user-interface thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QPainter;
class QRect;
class QWidget;

class CPictureNotes : public QObject {
    Q_OBJECT
public:
    // What a note is about: a newer note of another kind replaces it, clearing one kind leaves
    // the others' notes alone.
    enum class Kind { None, FirstStart, Recording, EndOfFile, ProgrammeTables };

    explicit CPictureNotes(QObject* parent = nullptr);

    // The window the notes are painted on (repainted on every change).
    void SetSurface(QWidget* surface) { m_surface = surface; }

    void SetRecordingMark(bool on);
    bool RecordingMark() const { return m_mark; }
    // Shows `text` in the middle of the picture; `seconds` > 0 hides it after that time.
    void ShowNote(Kind kind, const QString& text, int seconds = 0);
    // Hides the note when it is of `kind`.
    void ClearNote(Kind kind);
    Kind NoteKind() const { return m_kind; }
    QString NoteText() const { return m_kind == Kind::None ? QString() : m_text; }

    // Paints the mark and the note into `client`.
    void Paint(QPainter& painter, const QRect& client) const;

private:
    void Changed();

    QPointer<QWidget> m_surface;
    bool m_mark = false;
    Kind m_kind = Kind::None;
    QString m_text;
    QTimer m_expiry;
};
