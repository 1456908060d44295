#pragma once
// CEverydayKeys: the keys users of other viewers expect, on the main and the video window:
// Space pauses and resumes, R starts and ends a recording, Ctrl+Left and Ctrl+Right step back
// and forward while time shifting or playing a file, and digits typed within
// kDigitWindowMs of each other form a row number of the channel list, switched to when no
// further digit could make a row (or when the typing pauses).
//
// Threads: user-interface thread only.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class ISessionCommands;

class CEverydayKeys : public QObject {
    Q_OBJECT
public:
    static constexpr int kDigitWindowMs = 1500;
    // One seek step of the keys, percent of the seek window.
    static constexpr int kSeekStepPercent = 5;

    struct Hooks {
        std::function<int()> rowCount;              // rows of the shown list
        std::function<void()> playPause;            // Space
        std::function<void()> toggleRecording;      // R
        std::function<void(const QString&)> typed;  // the digits typed so far
    };

    CEverydayKeys(ISessionCommands& session, Hooks hooks, QObject* parent = nullptr);

    // True when the key is one of these (and was acted on).
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // The digits typed and not yet switched to.
    QString Typed() const { return m_typed; }
    // Switches to the typed row now (the digit window's end).
    void FinishTyping();

private:
    void Seek(int direction);

    ISessionCommands& m_session;
    Hooks m_hooks;
    QString m_typed;
    QTimer m_digitTimer;
};
