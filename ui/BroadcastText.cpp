/*
 * Converts record and broadcast strings to QString, passing the byte length so that an embedded
 * zero does not end the text.
 */
#include "ui/BroadcastText.h"

#include "channels/ChannelRecord.h"

QString DecodedText(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString ShownServiceName(const ChannelRecord& record) {
    return DecodedText(record.ServiceNameUtf8());
}

QString ShownProviderName(const ChannelRecord& record) {
    return DecodedText(record.ProviderNameUtf8());
}
