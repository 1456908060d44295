#pragma once
// Case-insensitive comparison of single-byte texts under the user's default character
// classification (LC_CTYPE from the environment), without touching the process locale.
#include <clocale>
#include <locale.h>
#include <string>
#include <strings.h>

namespace vorn_text {

inline locale_t UserCtypeLocale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// <0, 0, >0 like strcasecmp.
inline int CompareNoCase(const std::string& a, const std::string& b) {
    return strcasecmp_l(a.c_str(), b.c_str(), UserCtypeLocale());
}

}  // namespace vorn_text
