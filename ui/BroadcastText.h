#pragma once
// Texts that come from the broadcast (service and provider names, event headings and texts) as
// the windows show them: valid UTF-8 as such, anything else as Latin-1.
#include <QString>
#include <string>

QString BroadcastText(const std::string& bytes);
