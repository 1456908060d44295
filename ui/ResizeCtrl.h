#pragma once
// CResizeCtrl: moves and stretches the controls of a window when the window is resized.
// Each control has four shares (left, top, width, height) in parts of a whole; a change of
// the client size by d moves/stretches by d * share / parts, and the remainders of the integer
// division are carried to the next change so that repeated small changes add up exactly.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

class QSizeGrip;
class QWidget;

class CResizeCtrl : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPropertyName = "___CResizeCtrl___Class___";

    CResizeCtrl() = default;
    ~CResizeCtrl() override;

    bool Create(QWidget* window, bool enable, int parts = 100);
    bool Enable(bool enable);
    bool IsEnabled() const { return m_enabled; }
    void SetGripEnabled(bool on);
    bool GripEnabled() const { return m_gripEnabled; }
    // Refused (false) unless every share lies in 0..parts, left + width <= parts,
    // top + height <= parts and the control exists.
    bool Add(QWidget* control, int left, int top, int width, int height);
    bool Remove(QWidget* control);
    void SetMinimumTrackingSize(QSize size);
    void SetMaximumTrackingSize(QSize size);
    QSize MinimumTrackingSize() const { return m_minTrack; }
    int Parts() const { return m_parts; }

    // Applies a change of the client size (also called from the resize events).
    void OnSize(int width, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        int remainder[4] = {0, 0, 0, 0};  // left, top, width, height
        int share[4] = {0, 0, 0, 0};
    };
    void PlaceGrip();

    QPointer<QWidget> m_window;
    int m_parts = 100;
    bool m_enabled = false;
    bool m_gripEnabled = false;
    int m_lastWidth = -1;
    int m_lastHeight = -1;
    QSize m_minTrack{-1, -1};
    QSize m_maxTrack{-1, -1};
    QSizeGrip* m_grip = nullptr;
    std::vector<Entry> m_entries;
};
