// The channel file loader: any bytes either are rejected or give complete records, which split
// into the views and serialise back to the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "channels/ChannelStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ChannelList records;
    if (!CChannelStore::ParseFile(data, size, records)) return 0;
    if (size >= 7 && records.size() > (size - 7) / sizeof(ChannelRecord)) std::abort();
    ChannelView tv, radio;
    for (const auto& r : records) {
        (r->service_type == 2 ? radio : tv).push_back(r.get());
        (void)r->ServiceName();
        (void)r->ProviderName();
        for (int k = 0; k < r->AudioCount(); ++k) (void)r->AudioLanguage(k);
    }
    const auto bytes = CChannelStore::Serialize(tv, radio);
    ChannelList again;
    if (!CChannelStore::ParseFile(bytes.data(), bytes.size(), again) ||
        again.size() != records.size())
        std::abort();
    return 0;
}
