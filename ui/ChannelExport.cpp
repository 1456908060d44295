/*
 * Builds the suggested export path; the ISO date puts the year first, so files from successive
 * days sort in order by name.
 */
#include "ui/ChannelExport.h"

#include <QDir>
#include <QStandardPaths>

namespace vorn_export {

QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QString ProposedPath(const QString& folder, const QDate& date) {
    return QDir(folder).filePath(QStringLiteral("channels-%1.dat").arg(date.toString(Qt::ISODate)));
}

}  // namespace vorn_export
