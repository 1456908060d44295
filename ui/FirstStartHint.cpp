/*
 * Shows one hint text in two places: a label laid over the list's viewport and a note handed to
 * CPictureNotes. Update switches both together, and the event filter keeps the label as large as
 * the viewport.
 */
#include "ui/FirstStartHint.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>

CFirstStartHint::CFirstStartHint(QAbstractItemView* list, CPictureNotes* notes, QObject* parent)
    : QObject(parent), m_list(list), m_notes(notes) {
    // Without a list there is no label and no filter; Update then serves the notes alone.
    if (!m_list) return;
    QWidget* viewport = m_list->viewport();
    m_label = new QLabel(viewport);
    m_label->setObjectName(QStringLiteral("firstStartHint"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMargin(8);
    // Clicks pass through the label to the list beneath it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setGeometry(viewport->rect());
    m_label->hide();
    viewport->installEventFilter(this);
}

QString CFirstStartHint::Text() {
    return QCoreApplication::translate(
        "CFirstStartHint",
        "No channels yet: open the settings with the first button and press Auto Scan");
}

void CFirstStartHint::Update(bool noChannels) {
    m_shown = noChannels;
    if (m_label) {
        // The text is fetched on each update, so it follows the translation installed at that
        // time.
        m_label->setText(Text());
        m_label->setVisible(noChannels);
    }
    if (!m_notes) return;
    if (noChannels)
        m_notes->ShowNote(CPictureNotes::Kind::FirstStart, Text());
    else
        m_notes->ClearNote(CPictureNotes::Kind::FirstStart);
}

bool CFirstStartHint::eventFilter(QObject* watched, QEvent* event) {
    if (m_label && m_list && watched == m_list->viewport() && event->type() == QEvent::Resize)
        m_label->setGeometry(m_list->viewport()->rect());
    // The event is only observed: the viewport still has to handle its own resize.
    return QObject::eventFilter(watched, event);
}
