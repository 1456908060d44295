/*
 * Keeps the controls of a window in proportion by listening to its resize events through an event
 * filter. Create binds the window and the number of parts, Enable installs the filter and notes
 * the current size, and Add registers controls with their shares. Each resize event then reaches
 * OnSize, which turns the difference from the last noted size into new control geometries and puts
 * the size grip back into its corner.
 */
#include "ui/ResizeCtrl.h"

#include <QEvent>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QWidget>

// The window pointer turns null when the window is destroyed first; the filter and the property
// are then gone with it.
CResizeCtrl::~CResizeCtrl() {
    if (m_window) Enable(false);
}

bool CResizeCtrl::Create(QWidget* window, bool enable, int parts) {
    // The number of parts is the divisor in OnSize, so zero must not get in.
    if (!window || parts <= 0) return false;
    m_window = window;
    m_parts = parts;
    if (enable) Enable(true);
    return true;
}

bool CResizeCtrl::Enable(bool enable) {
    if (!m_window) return false;
    if (enable == m_enabled) return true;
    if (enable) {
        m_window->installEventFilter(this);
        m_window->setProperty(kPropertyName, QVariant::fromValue<QObject*>(this));
        // The size is noted afresh on enabling, so changes made while disabled do not move the
        // controls later.
        m_lastWidth = m_window->width();
        m_lastHeight = m_window->height();
    } else {
        m_window->removeEventFilter(this);
        m_window->setProperty(kPropertyName, QVariant());
    }
    m_enabled = enable;
    return true;
}

void CResizeCtrl::SetGripEnabled(bool on) {
    m_gripEnabled = on;
    if (!m_window) return;
    // The grip is a child of the window, which deletes it. Switching it off later just hides it.
    if (on && !m_grip) m_grip = new QSizeGrip(m_window);
    if (m_grip) {
        m_grip->setVisible(on);
        PlaceGrip();
    }
}

void CResizeCtrl::PlaceGrip() {
    if (!m_grip || !m_window) return;
    QSize s = m_grip->sizeHint();
    m_grip->setGeometry(m_window->width() - s.width(), m_window->height() - s.height(), s.width(),
                        s.height());
    m_grip->raise();
}

bool CResizeCtrl::Add(QWidget* control, int left, int top, int width, int height) {
    if (!control) return false;
    for (int v : {left, top, width, height})
        if (v < 0 || v > m_parts) return false;
    if (left + width > m_parts || top + height > m_parts) return false;
    // Dropping an earlier entry keeps one entry per control, which would otherwise be moved twice,
    // and starts the remainders at zero.
    Remove(control);
    Entry e;
    e.control = control;
    e.share[0] = left;
    e.share[1] = top;
    e.share[2] = width;
    e.share[3] = height;
    m_entries.push_back(e);
    return true;
}

bool CResizeCtrl::Remove(QWidget* control) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->control == control) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

void CResizeCtrl::SetMinimumTrackingSize(QSize size) {
    m_minTrack = size;
    if (m_window) m_window->setMinimumSize(size);
}

void CResizeCtrl::SetMaximumTrackingSize(QSize size) {
    m_maxTrack = size;
    if (m_window) m_window->setMaximumSize(size);
}

void CResizeCtrl::OnSize(int width, int height) {
    // With no earlier size there is no difference to apply, so the first size becomes the base.
    if (m_lastWidth < 0) {
        m_lastWidth = width;
        m_lastHeight = height;
        return;
    }
    const int dx = width - m_lastWidth;
    const int dy = height - m_lastHeight;
    m_lastWidth = width;
    m_lastHeight = height;
    if (dx == 0 && dy == 0) return;
    for (Entry& e : m_entries) {
        // A deleted control leaves a null pointer in its entry, which is skipped.
        if (!e.control) continue;
        QRect r = e.control->geometry();
        int value[4] = {r.x(), r.y(), r.width(), r.height()};
        const int delta[4] = {dx, dy, dx, dy};
        bool changed = false;
        for (int k = 0; k < 4; ++k) {
            if (e.share[k] == 0) continue;
            // With 100 parts, a share of 50 and two changes of 3 pixels: first 150 gives 1 pixel
            // and leaves 50, then 150 + 50 gives 2 pixels and leaves 0, together half of 6.
            int t = delta[k] * e.share[k] + e.remainder[k];
            if (t == 0) continue;
            value[k] += t / m_parts;
            e.remainder[k] = t % m_parts;
            // A width or height cannot go below zero, so the shortfall moves into the remainder. A
            // width of -3 with -50 left over becomes 0 with -350; growing by 10 at a share of 50
            // then gives 500 - 350 = 150, so 1 pixel and 50 left. Positions may go negative and
            // are not held back.
            if (k >= 2 && value[k] < 0) {
                e.remainder[k] = value[k] * m_parts + (t % m_parts);
                value[k] = 0;
            }
            changed = true;
        }
        if (changed) e.control->setGeometry(value[0], value[1], value[2], value[3]);
    }
    PlaceGrip();
}

bool CResizeCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        auto* re = static_cast<QResizeEvent*>(event);
        OnSize(re->size().width(), re->size().height());
    }
    // The base class lets the event pass, so the window still handles its own resize.
    return QObject::eventFilter(watched, event);
}
