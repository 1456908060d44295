// The main window's channel list: clicks, the context menu and its commands (delete, export,
// import, audio tracks), the header sort and drag-and-drop reordering.
#include "ui/MainDlg.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "app/StringTable.h"
#include "channels/ChannelStore.h"
#include "channels/ChannelViewSort.h"
#include "session/AudioTrackLabel.h"
#include "ui/ListCtrlEx.h"

namespace {

// Folds case by Unicode rules before the conversion to UTF-8, so accented capitals meet their
// small letters too. A byte-wise fold after the conversion would miss them.
std::string LowerBytes(const QString& text) {
    return text.toLower().toStdString();
}

}  // namespace

// Takes the row from the session, not from the list, so the highlight returns to the session's
// position even when a click has already moved it elsewhere.
void CMainDlg::ReselectCurrentRow() {
    const int selected = m_session.SelectedPosition();
    m_list->SelectRow(selected);
    m_list->setFocus();
    m_list->EnsureVisible(selected);
    m_list->viewport()->update();
}

// While a switch is running a click is refused. The click may already have moved the list's
// highlight, so it is put back on the session's row instead of being left on a channel that was
// not tuned.
void CMainDlg::OnListClick(int row) {
    if (m_session.Switching()) {
        ReselectCurrentRow();
        return;
    }
    SwitchChannel(row);
}

// Each command's number becomes the object name of its action, "32803" for Delete for instance, so
// an action can be mapped back to OnCommand without relying on its translated text. The window is
// the menu's parent, so a menu the caller does not delete stays until the window goes.
QMenu* CMainDlg::BuildContextMenu(int row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("201"));
    auto add = [menu](int id, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::number(id));
        return a;
    };
    QAction* tv = add(ID_TV, tr("&TV"));
    QAction* radio = add(ID_RADIO, tr("&Radio"));
    tv->setCheckable(true);
    radio->setCheckable(true);
    (ListMode() == 1 ? tv : radio)->setChecked(true);
    menu->addSeparator();
    QAction* del = add(ID_DELETE, tr("Delete"));
    QAction* delAll = add(ID_DELETE_ALL, tr("Delete &All"));
    menu->addSeparator();
    add(ID_EXPORT, tr("&Export Channellist..."));
    add(ID_IMPORT, tr("&Import Channellist..."));
    if (row < 0) del->setEnabled(false);
    if (m_list->GetItemCount() == 0) delAll->setEnabled(false);
    ChannelRecord* current = m_session.CurrentChannel();
    // Audio tracks are offered only on the session's selected row, because the command carries
    // just a track index and SelectAudioTrack is given no channel.
    if (row >= 0 && row == m_session.SelectedPosition()) {
        auto* rec = static_cast<ChannelRecord*>(m_list->GetItemData(row));
        if (rec && rec->AudioCount() > 1) {
            menu->addSeparator();
            // The command range 1024 to 1055 has room for 32 tracks. The bound on i keeps further
            // tracks from getting ids beyond it, which OnCommand would ignore.
            for (int i = 0; i < rec->AudioCount() && i <= ID_AUDIO_LAST - ID_AUDIO_FIRST; ++i) {
                QAction* a =
                    add(ID_AUDIO_FIRST + i, QString::fromStdString(AudioTrackLabel(*rec, i)));
                a->setCheckable(true);
                // The check mark follows the audio PID in use. After ForgetCurrentChannel there
                // may be no current record, and then no track is checked.
                a->setChecked(current && current->audio_pid == rec->audio_pids[i]);
            }
        }
    }
    return menu;
}

void CMainDlg::SaveChannelFile() {
    m_ctx.channels->Save();
}

void CMainDlg::OnCommand(int command) {
    switch (command) {
        case ID_TV:
            m_session.ShowList(CChannelNavigator::kTv);
            return;
        case ID_RADIO:
            m_session.ShowList(CChannelNavigator::kRadio);
            return;
        case ID_DELETE: {
            const int row = m_list->GetSelectionMark();
            auto* rec = static_cast<ChannelRecord*>(m_list->GetItemData(row));
            if (row < 0 || !rec) return;
            ChannelView& view = ShownList();
            // The list and the shown view must agree row for row, since DeleteRecord is given an
            // index. If they differ here, nothing is deleted, rather than the wrong channel.
            if (row >= static_cast<int>(view.size()) || view[row] != rec) return;
            // The session refers to its channel by record pointer, so it has to let go before the
            // store deletes the record.
            if (rec == m_session.CurrentChannel()) m_session.ForgetCurrentChannel();
            m_ctx.channels->DeleteRecord(
                row, ListMode() == 1 ? CChannelStore::kViewTv : CChannelStore::kViewRadio);
            SaveChannelFile();
            m_list->DeleteItem(row);
            return;
        }
        case ID_DELETE_ALL:
            m_session.ForgetCurrentChannel();
            m_ctx.channels->DeleteAll();
            SaveChannelFile();
            m_list->DeleteAllItems();
            return;
        case ID_EXPORT:
        case ID_IMPORT: {
            const bool save = command == ID_EXPORT;
            QString path;
            // A chooser set in the context takes the place of the Qt dialog. Either way an empty
            // path means that nothing was chosen, and the command ends before the wait cursor is
            // shown.
            if (m_ctx.chooseFile) {
                path = m_ctx.chooseFile(save, m_ctx.dataFolder);
            } else {
                QFileDialog dlg(this);
                dlg.setDirectory(m_ctx.dataFolder);
                dlg.selectFile(QStringLiteral("channel.dat"));
                dlg.setNameFilter(tr("DAT (*.dat)"));
                dlg.setDefaultSuffix(QStringLiteral("dat"));
                dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
                dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
                if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                    path = dlg.selectedFiles().first();
            }
            if (path.isEmpty()) return;
            ShowWaitCursor(true);
            if (save) {
                m_ctx.channels->Save(path.toStdString());
            } else {
                // A file that cannot be read leaves the lists as they were.
                if (m_ctx.channels->Load(path.toStdString())) {
                    // Forgetting the channel waits for a successful load, so an unreadable file
                    // leaves the watched channel alone too. The rows are then refilled from the
                    // loaded records, as the old rows' item data belongs to the replaced lists.
                    m_session.ForgetCurrentChannel();
                    FillChannelList();
                    SaveChannelFile();
                }
            }
            ShowWaitCursor(false);
            return;
        }
        default:
            break;
    }
    // The track index is the distance from the first audio id: command 1026 selects track 2,
    // counted from 0. Other unknown commands do nothing.
    if (command >= ID_AUDIO_FIRST && command <= ID_AUDIO_LAST)
        m_session.SelectAudioTrack(command - ID_AUDIO_FIRST);
}

void CMainDlg::OnListShown(int mode) {
    FillChannelList();
    setWindowTitle(mode == CChannelNavigator::kTv ? tr("Orvane") : tr("Orvane - Radio"));
}

QString CMainDlg::RowText(int row, int column) const {
    return m_list->GetItemText(row, column);
}

// Needs the list and ShownList() to hold the same records in the same order, and m_sortColumn to
// be a valid column. The bounds are clamped first, so an empty list gives hi = -1 and returns at
// once.
void CMainDlg::SortRows(int lo, int hi) {
    const int count = m_list->GetItemCount();
    if (lo < 0) lo = 0;
    if (hi > count - 1) hi = count - 1;
    if (lo >= hi) return;
    // Each row's text of the sort column, lower-cased once; the sort runs on these and the view.
    std::vector<std::string> keys;
    keys.reserve(count);
    // Keys are made for all rows, even when only lo..hi is sorted, so that a key's index equals
    // its row number.
    for (int r = 0; r < count; ++r) keys.push_back(LowerBytes(RowText(r, m_sortColumn)));
    const std::vector<int> order = SortViewByKeys(keys, ShownList(), m_sortAscending != 0, lo, hi);

    // Move the rows into their new places in one go. A row keeps its texts, item data and
    // selection; the focus row, the selection mark and the scroll position stay where they were.
    const int currentRow = m_list->currentIndex().row();
    const int scrollY = m_list->verticalScrollBar()->value();
    const int scrollX = m_list->horizontalScrollBar()->value();
    // Noted before the rows are taken out, because items lose their selection when they leave the
    // tree.
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // Taking out and adding rows changes the current item and the selection. With the list's
    // signals blocked until the method returns, connected slots do not take that for a user's
    // choice.
    const QSignalBlocker blockList(m_list);
    m_list->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> items = m_list->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(items.size());
    // order[new row] holds the old row: {2, 0, 1} puts old row 2 on top, followed by 0 and 1. It
    // has to name every row once, since all items were taken out and only those named here come
    // back.
    for (int from : order) sorted.push_back(items[from]);
    m_list->addTopLevelItems(sorted);
    // The focus goes back by position while the selection follows its items, hence NoUpdate, which
    // leaves the selection untouched. With no focus row the index is -1 and no item is found.
    if (QTreeWidgetItem* current = m_list->topLevelItem(currentRow))
        m_list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected) item->setSelected(true);
    // Restored last, since setting the current item can scroll the list.
    m_list->verticalScrollBar()->setValue(scrollY);
    m_list->horizontalScrollBar()->setValue(scrollX);
    m_list->setUpdatesEnabled(true);
}

// Only the first three columns sort; 3 and 4 hold event texts that change with the broadcast. A
// new column starts ascending and another click on it reverses the order. Both members must be set
// before SortRows, which reads them.
void CMainDlg::OnHeaderClick(int column) {
    if (column < 0 || column > 2) return;
    m_sortAscending = column != m_sortColumn ? 1 : !m_sortAscending;
    m_sortColumn = column;
    SortRows(0, m_list->GetItemCount() - 1);
    SaveChannelFile();
}

// Moves a row by inserting a copy at the target and deleting the original. Dragging row 4 to 1
// inserts at 1, pushes the original to 5 and deletes it there. Dragging row 1 to 4 inserts at 4
// and deletes row 1, so the moved row ends at 3, just above the row it was dropped on.
void CMainDlg::OnDrop(int drop) {
    if (drop < 0 || drop >= m_list->GetItemCount()) return;
    if (m_list->GetSelectedRow() == drop) return;
    const int view = ListMode() == 1 ? CChannelStore::kViewTv : CChannelStore::kViewRadio;
    // Single selection: one source row (several would be moved one after the other).
    std::vector<int> sources;
    for (int r = 0; r < m_list->GetItemCount(); ++r)
        if (m_list->topLevelItem(r)->isSelected()) sources.push_back(r);
    for (std::size_t n = 0; n < sources.size(); ++n) {
        int source = sources[n];
        QStringList texts;
        for (int c = 0; c < m_list->ColumnCount(); ++c) texts << m_list->GetItemText(source, c);
        void* data = m_list->GetItemData(source);
        // The store gets the positions as they are before the insertion, so this must come before
        // the list and the indexes change.
        m_ctx.channels->MoveRecord(source, drop, view);
        const int row = m_list->InsertItem(drop, texts.value(0), data);
        for (int c = 1; c < texts.size(); ++c) m_list->SetItemText(row, c, texts[c]);
        // Must precede the change to source, as it compares the old positions. After an upward
        // move the next row then goes below the one just placed.
        if (drop < source) ++drop;
        if (source >= row) ++source;
        m_list->DeleteItem(source);
        // Remaining source rows are corrected for the insertion, then for the deletion. With
        // sources 3 and 5 dropped on 0, the 5 becomes 6 and, after old row 3 is deleted at 4, 5
        // again.
        for (std::size_t k = n + 1; k < sources.size(); ++k) {
            if (sources[k] >= row) ++sources[k];
            if (sources[k] > source) --sources[k];
        }
    }
    m_list->clearSelection();
    SaveChannelFile();
}
