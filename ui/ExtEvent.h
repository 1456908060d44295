#pragma once
// CExtEvent: the program information page (dialog 208), docked beside the main window. Shows
// the present or the following event of the channel being watched: its heading, an empty
// line and its extended text, in a read-only field that always starts at the first line.
//
// The page gets its texts from whoever decodes the events (UpdateTexts) and needs nothing
// else from the viewer but the window that moves with it (IExtEventOwner), so it runs
// offscreen in tests without the main window.
#include "ui/DockedPage.h"
#include <QPoint>
#include <QString>

#include "si/EventDisplay.h"

class CTextCtrl;
class QPushButton;

class IExtEventOwner {
public:
    virtual ~IExtEventOwner() = default;
    // The window that moves with the page while the user drags it (none: only the page moves).
    virtual QWidget* OwnerWindow() { return nullptr; }
};

class CExtEvent : public CDockedPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 208;
    // Control ids (also the widgets' object names).
    enum : int {
        IDC_TEXT = 1030,
        IDC_CURRENT = 1031,
        IDC_NEXT = 1032,
    };
    // Space below the text field for the two buttons, in pixels.
    static constexpr int kButtonBand = 26;

    explicit CExtEvent(IExtEventOwner& owner, QWidget* parent = nullptr);
    ~CExtEvent() override;

    // Replaces the heading and page text of each event the display has decoded, then shows
    // the chosen one when the page has been opened.
    void UpdateTexts(const EventDisplay& display);
    // Forgets both events' texts (another channel is watched now) and shows the empty text.
    void ClearTexts();

    // "&Current" and "&Next" (the buttons call these; tests may call them directly).
    void OnCurrent();
    void OnNext();

    bool ShowsPresent() const { return m_showPresent != 0; }
    QString PresentText() const { return m_presentText; }
    QString PresentHeading() const { return m_presentHeading; }
    QString FollowingText() const { return m_followingText; }
    QString FollowingHeading() const { return m_followingHeading; }
    CTextCtrl* TextField() const { return m_text; }

protected:
    QWidget* DragCompanion() const override { return m_owner.OwnerWindow(); }
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitDialog();
    void ShowChoice();

    IExtEventOwner& m_owner;
    // Members in the order of the original page.
    QString m_presentText;
    QString m_presentHeading;
    QString m_followingText;
    QString m_followingHeading;
    CTextCtrl* m_text = nullptr;  // 1030
    int m_showPresent = 1;

    QPushButton* m_current = nullptr;  // 1031
    QPushButton* m_next = nullptr;     // 1032
    bool m_initialised = false;
};
