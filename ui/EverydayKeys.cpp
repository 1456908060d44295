/*
 * Turns key presses into calls on the session and on the window's hooks. HandleKey collects digits
 * in m_typed until FinishTyping switches to the row, either at once or when the single-shot timer
 * runs out. A true result means the key was consumed, even if its hook is empty or no seek was
 * possible.
 */
#include "ui/EverydayKeys.h"

#include <algorithm>
#include <cstdint>

#include "session/SessionCommands.h"

CEverydayKeys::CEverydayKeys(ISessionCommands& session, Hooks hooks, QObject* parent)
    : QObject(parent), m_session(session), m_hooks(std::move(hooks)) {
    m_digitTimer.setSingleShot(true);
    m_digitTimer.setInterval(kDigitWindowMs);
    connect(&m_digitTimer, &QTimer::timeout, this, &CEverydayKeys::FinishTyping);
}

bool CEverydayKeys::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
    // Digits from the numeric keypad carry this modifier and must still count as plain digits.
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && mods == Qt::NoModifier) {
        if (m_typed.isEmpty() && key == Qt::Key_0) return true;  // no row 0
        m_typed += QChar('0' + (key - Qt::Key_0));
        if (m_hooks.typed) m_hooks.typed(m_typed);
        // With 25 rows, a typed 3 switches at once because 30 is past the end, while a 2 waits,
        // since 20 to 25 exist.
        const int rows = m_hooks.rowCount ? m_hooks.rowCount() : 0;
        // Another digit could not make a row: switch now.
        if (m_typed.toInt() * 10 > rows)
            FinishTyping();
        else
            m_digitTimer.start();
        return true;
    }
    if (key == Qt::Key_Space && mods == Qt::NoModifier) {
        if (m_hooks.playPause) m_hooks.playPause();
        return true;
    }
    if (key == Qt::Key_R && mods == Qt::NoModifier) {
        if (m_hooks.toggleRecording) m_hooks.toggleRecording();
        return true;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && mods == Qt::ControlModifier) {
        Seek(key == Qt::Key_Right ? 1 : -1);
        return true;
    }
    return false;
}

void CEverydayKeys::FinishTyping() {
    m_digitTimer.stop();
    // Typed numbers start at 1 and session rows at 0. An empty string gives 0, which switches
    // nothing, as does a number past the last row.
    const int number = m_typed.toInt();
    m_typed.clear();
    const int rows = m_hooks.rowCount ? m_hooks.rowCount() : 0;
    if (number >= 1 && number <= rows) m_session.SwitchToRow(number - 1);
}

void CEverydayKeys::Seek(int direction) {
    if (!m_session.IsGraphActive() || !(m_session.IsPlayback() || m_session.IsTimeShifting()))
        return;
    std::int64_t position = 0, available = 0;
    if (FAILED(m_session.GetPositionPercent(&position, &available))) return;
    // From 3 percent a step back gives -2, which becomes 0; a step forward stops at the available
    // end.
    const std::int64_t target =
        std::clamp<std::int64_t>(position + direction * kSeekStepPercent, 0, available);
    m_session.PauseGraphs();
    m_session.SeekToPercent(static_cast<int>(target));
    m_session.RunGraphs();
}
