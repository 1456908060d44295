/*
 * Wraps iconv for single characters and keeps what is costly to open. Double-byte converters go
 * round between Borrow and the lease's deleter through a locked pool, while the ISO 8859 parts are
 * converted once into static arrays that callers then read without a lock.
 */
#include "si/IconvCharset.h"

#include <bit>
#include <cstdio>
#include <mutex>
#include <vector>

namespace vorn_iconv {

namespace {

// The byte order is named because plain UTF-32 would make iconv write a byte order mark first,
// which One would count as a character.
const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

const char* CharsetName(DoubleByte table) {
    switch (table) {
        case DoubleByte::Korean:
            return "EUC-KR";
        case DoubleByte::Chinese:
            return "GB2312";
        case DoubleByte::Big5:
            return "BIG5";
    }
    return "";
}

// The lists are indexed by the DoubleByte value, so a new table needs a larger array.
struct Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<CConverter>> idle[3];
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

CConverter::CConverter(const char* fromCharset) : m_cd(iconv_open(kUtf32, fromCharset)) {}

CConverter::~CConverter() {
    if (IsOpen()) iconv_close(m_cd);
}

// The output has room for two characters so that a second one is noticed: one leaves 4 of the 8
// bytes, two leave 0 and are refused.
char32_t CConverter::One(const std::uint8_t* bytes, std::size_t n) {
    if (!IsOpen() || n == 0) return 0;
    char32_t out[2] = {0, 0};
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = n;
    char* to = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each character
    const std::size_t r = iconv(m_cd, &in, &inLeft, &to, &outLeft);
    // Exactly one character from all the bytes, or none.
    if (r == static_cast<std::size_t>(-1) || inLeft != 0 || outLeft != sizeof out - 4) return 0;
    return out[0];
}

void ConverterReturn::operator()(CConverter* c) const {
    if (!c) return;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.idle[static_cast<int>(table)].emplace_back(c);
}

ConverterLease Borrow(DoubleByte table) {
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        auto& idle = pool.idle[static_cast<int>(table)];
        if (!idle.empty()) {
            // Released before the pop, which would otherwise destroy the converter.
            CConverter* c = idle.back().release();
            idle.pop_back();
            return ConverterLease(c, ConverterReturn{table});
        }
    }
    // Opened outside the lock, so other borrowers need not wait. A failed open is not remembered;
    // the next call tries again.
    auto c = std::make_unique<CConverter>(CharsetName(table));
    if (!c->IsOpen()) return ConverterLease(nullptr, ConverterReturn{table});
    return ConverterLease(c.release(), ConverterReturn{table});
}

const std::array<char32_t, 96>* Iso8859Upper(int part) {
    constexpr int kParts = 16;
    if (part < 1 || part > kParts || part == 12) return nullptr;
    static std::once_flag once[kParts];
    static std::array<char32_t, 96> tables[kParts];
    static bool known[kParts];
    const int k = part - 1;
    // Runs once per part, even when the open fails, so an unknown part stays null for the whole
    // run.
    std::call_once(once[k], [&] {
        char name[16];
        std::snprintf(name, sizeof name, "ISO-8859-%d", part);
        CConverter converter(name);
        if (!converter.IsOpen()) return;
        for (int b = 0xA0; b <= 0xFF; ++b) {
            const std::uint8_t byte = static_cast<std::uint8_t>(b);
            tables[k][b - 0xA0] = converter.One(&byte, 1);
        }
        known[k] = true;
    });
    return known[k] ? &tables[k] : nullptr;
}

}  // namespace vorn_iconv
