/*
 * A single replacement character after UTF-8 decoding is enough to redo the whole text as Latin-1.
 */
#include "ui/BroadcastText.h"

#include <QByteArray>

QString BroadcastText(const std::string& bytes) {
    const QByteArray b = QByteArray::fromStdString(bytes);
    QString s = QString::fromUtf8(b);
    if (s.contains(QChar::ReplacementCharacter)) s = QString::fromLatin1(b);
    return s;
}
