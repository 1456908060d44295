/*
 * Keeps the texts of the present and the following event and shows one of them, chosen by
 * m_showPresent. UpdateTexts and ClearTexts change the stored strings at any time, but touch the
 * field only once m_initialised is set. The first showEvent sets it through InitDialog and fills
 * the title and field from whatever has been stored by then. The two buttons change the choice and
 * go through the same ShowChoice.
 */
#include "ui/ExtEvent.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>

#include "app/StringTable.h"
#include "ui/BroadcastText.h"
#include "ui/TextCtrl.h"

namespace {
// Dialog units of an 8-point dialog font (a 6 x 13 pixel character cell).
QRect DluRect(int x, int y, int w, int h) {
    // Integer arithmetic drops fractions: a 200 x 103 page becomes 300 x 167 pixels.
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

constexpr int kStringProgramInformation = 256;
constexpr int kStringCurrent = 259;
constexpr int kStringNext = 260;
}  // namespace

CExtEvent::CExtEvent(IExtEventOwner& owner, QWidget* parent) : CDockedPage(parent), m_owner(owner) {
    setObjectName(QString::number(kDialogId));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(DluRect(0, 0, 200, 103).size());

    m_text = new CTextCtrl(this);
    m_text->setObjectName(QString::number(IDC_TEXT));
    m_text->setGeometry(DluRect(0, 0, 200, 87));

    m_current = new QPushButton(tr("&Current"), this);
    m_current->setObjectName(QString::number(IDC_CURRENT));
    m_current->setGeometry(DluRect(45, 89, 50, 14));
    m_current->setDefault(true);
    m_next = new QPushButton(tr("&Next"), this);
    m_next->setObjectName(QString::number(IDC_NEXT));
    m_next->setGeometry(DluRect(103, 89, 50, 14));

    connect(m_current, &QPushButton::clicked, this, &CExtEvent::OnCurrent);
    connect(m_next, &QPushButton::clicked, this, &CExtEvent::OnNext);
}

CExtEvent::~CExtEvent() = default;

void CExtEvent::UpdateTexts(const EventDisplay& display) {
    // An event that is not decoded keeps its earlier heading and text, so a partial update does
    // not blank the other half.
    if (display.present.decoded) {
        m_presentHeading = DecodedText(display.present.heading);
        m_presentText = DecodedText(display.present.pageText);
    }
    if (display.following.decoded) {
        m_followingHeading = DecodedText(display.following.heading);
        m_followingText = DecodedText(display.following.pageText);
    }
    if (!m_initialised) return;
    m_text->SetText(m_showPresent ? m_presentText : m_followingText);
    m_text->viewport()->update();
}

// The choice between present and following is kept, so the next UpdateTexts fills the same view.
void CExtEvent::ClearTexts() {
    m_presentText.clear();
    m_presentHeading.clear();
    m_followingText.clear();
    m_followingHeading.clear();
    if (m_initialised) m_text->SetText(QString());
}

void CExtEvent::OnCurrent() {
    m_showPresent = 1;
    ShowChoice();
}

void CExtEvent::OnNext() {
    m_showPresent = 0;
    ShowChoice();
}

void CExtEvent::ShowChoice() {
    setWindowTitle(LoadString(kStringProgramInformation) + QLatin1Char(' ') +
                   LoadString(m_showPresent ? kStringCurrent : kStringNext));
    m_text->SetText(m_showPresent ? m_presentText : m_followingText);
}

void CExtEvent::InitDialog() {
    m_initialised = true;
    ShowChoice();
}

void CExtEvent::showEvent(QShowEvent* event) {
    // The first opening is the dialog's initialisation: texts set before it are shown now.
    if (!m_initialised) InitDialog();
    QDialog::showEvent(event);
}

void CExtEvent::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A resize may arrive before the constructor has made the children; m_text is null until then.
    if (!m_text) return;
    const int height = event->size().height();
    QRect field = m_text->geometry();
    // At the initial height of 167 this gives 141, the same height the constructor sets. Only
    // heights and vertical positions follow the page; widths stay fixed.
    field.setHeight(std::max(0, height - kButtonBand));
    m_text->setGeometry(field);
    for (QPushButton* button : {m_current, m_next}) {
        QRect r = button->geometry();
        // QRect's bottom is the last row inside the rectangle, hence height - 1 to sit on the
        // page's lower edge.
        r.moveBottom(height - 1);
        button->setGeometry(r);
    }
}
