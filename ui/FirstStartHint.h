#pragma once
// CFirstStartHint: with no channels at all (a first start, or every channel deleted) the
// channel list and the black video window say what to do: open the settings with the first
// button and press Auto Scan. The hint goes as soon as the list has channels.
//
// Threads: user-interface thread only.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "ui/PictureNotes.h"

class QAbstractItemView;
class QLabel;

class CFirstStartHint : public QObject {
    Q_OBJECT
public:
    // `list` and `notes` are borrowed; either may be null.
    CFirstStartHint(QAbstractItemView* list, CPictureNotes* notes, QObject* parent = nullptr);

    static QString Text();
    // Shows the hint when there are no channels, hides it when there are.
    void Update(bool noChannels);
    bool Shown() const { return m_shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractItemView> m_list;
    CPictureNotes* m_notes;
    QLabel* m_label = nullptr;
    bool m_shown = false;
};
