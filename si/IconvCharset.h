#pragma once
// The character tables that glibc's iconv knows: the ISO 8859 parts and the Korean and Chinese
// double-byte tables of broadcast text. Converters are opened once per table and kept (opening
// one loads a gconv module); a converter serves one caller at a time, so a caller borrows one
// for the length of its text and hands it back. Thread-safe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <iconv.h>

namespace vorn_iconv {

// One open iconv conversion to UTF-32 (host order), closed with the object.
class CConverter {
public:
    explicit CConverter(const char* fromCharset);
    ~CConverter();
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts one whole character of n bytes; 0 when the table has none for them.
    char32_t One(const std::uint8_t* bytes, std::size_t n);

private:
    iconv_t m_cd;
};

// The double-byte tables: KS X 1001 (EUC-KR), GB2312 (EUC-CN), Big5.
enum class DoubleByte : std::uint8_t { Korean, Chinese, Big5 };

// A converter borrowed from the cache; it goes back when the lease ends. Empty (null) when
// iconv cannot open the table.
struct ConverterReturn {
    DoubleByte table;
    void operator()(CConverter* c) const;
};
using ConverterLease = std::unique_ptr<CConverter, ConverterReturn>;
ConverterLease Borrow(DoubleByte table);

// The code points of bytes 0xA0..0xFF of ISO 8859-part (1..16, not 12), as iconv gives them
// (0 where the part has no character), built on first use and kept. Null for another part or
// when iconv does not know the part.
const std::array<char32_t, 96>* Iso8859Upper(int part);

}  // namespace vorn_iconv
