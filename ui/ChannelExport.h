#pragma once
// Where the export of the channel list is proposed: in the user's documents folder, under a
// dated name ("channels-2027-01-02.dat"), never the viewer's own channel.dat.
#include <QDate>
#include <QString>

namespace vorn_export {
// The user's documents folder (the home folder when the desktop names none).
QString DocumentsFolder();
// `folder`/channels-<date>.dat.
QString ProposedPath(const QString& folder, const QDate& date);
}  // namespace vorn_export
