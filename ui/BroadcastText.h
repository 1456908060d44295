#pragma once
// Texts that come from the broadcast as the windows show them. Event headings and texts are
// UTF-8 (decoded from their character table where they were read); a channel's names are
// UTF-8 in records made now and the broadcast's bytes in records of older files, which show
// as they always did (ChannelRecord::ServiceNameUtf8).
#include <QString>
#include <string>

struct ChannelRecord;

QString DecodedText(const std::string& utf8);
QString ShownServiceName(const ChannelRecord& record);
QString ShownProviderName(const ChannelRecord& record);
