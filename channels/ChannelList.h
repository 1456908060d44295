#pragma once
// The combined channel list (owns every record) and a view into it (borrowed pointers).
#include <memory>
#include <vector>

#include "channels/ChannelRecord.h"

using ChannelList = std::vector<std::unique_ptr<ChannelRecord>>;
using ChannelView = std::vector<ChannelRecord*>;
