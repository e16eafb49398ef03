// iconv and nl_langinfo for core/text.cpp, on the system's code page tables.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "compat/iconv.h"
#include "compat/langinfo.h"
#include "sys.h"

namespace {

constexpr unsigned kUtf8 = winsys::kCodePageUtf8;

// The two code page numbers of a conversion and nothing else, so a converter carries no shift
// state between calls. iconv_open allocates it and iconv_close deletes it.
struct Converter {
    unsigned from;
    unsigned to;
};

// 0 for a name this layer does not know.
unsigned CodePageOf(const char* name) {
    if (name == nullptr) return 0;
    if (_stricmp(name, "UTF-8") == 0 || _stricmp(name, "UTF8") == 0) return kUtf8;
    if (_stricmp(name, "WINDOWS-31J") == 0) return winsys::kCodePage932;
    // "CP932" gives 932. A name without digits after "CP" gives 0 from strtoul and so counts as
    // unknown.
    if (_strnicmp(name, "CP", 2) == 0)
        return static_cast<unsigned>(std::strtoul(name + 2, nullptr, 10));
    return 0;
}

// The bytes of the next character of a UTF-8 text: 0 when it is cut off, -1 when it is no
// character.
int Utf8Length(const unsigned char* p, std::size_t left) {
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up would lie beyond U+10FFFF, so
    // none of them begins a character.
    int n = p[0] < 0x80   ? 1
            : p[0] < 0xC2 ? -1
            : p[0] < 0xE0 ? 2
            : p[0] < 0xF0 ? 3
            : p[0] < 0xF5 ? 4
                          : -1;
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) > left) {
        // The bytes at hand must at least be continuation bytes: E3 81 is cut off and gives 0,
        // while E3 41 can no longer become a character and gives -1.
        for (std::size_t k = 1; k < left; ++k)
            if ((p[k] & 0xC0) != 0x80) return -1;
        return 0;
    }
    return n;
}

}  // namespace

iconv_t iconv_open(const char* to, const char* from) {
    // The arguments come target first, the fields source first.
    Converter c{CodePageOf(from), CodePageOf(to)};
    if (c.from == 0 || c.to == 0) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    return new Converter(c);
}

int iconv_close(iconv_t cd) {
    delete static_cast<Converter*>(cd);
    return 0;
}

std::size_t iconv(iconv_t cd, char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
    if (in == nullptr || *in == nullptr) return 0;  // a reset: no state is kept between calls
    const Converter& c = *static_cast<Converter*>(cd);
    std::wstring wide;
    std::string bytes;
    // The pointers and counts move on only after a whole character is stored, so after an error
    // *in stands at the character that stopped the conversion and *out behind the last one
    // converted.
    while (*in_left > 0) {
        auto* p = reinterpret_cast<const unsigned char*>(*in);
        int n;
        if (c.from == kUtf8) {
            n = Utf8Length(p, *in_left);
        } else if (winsys::IsLeadByte(c.from, p[0])) {
            n = *in_left >= 2 ? 2 : 0;
        } else {
            n = 1;
        }
        if (n == 0) {
            errno = EINVAL;
            return static_cast<std::size_t>(-1);
        }
        if (n < 0 ||
            !winsys::Widen(std::string_view(*in, static_cast<std::size_t>(n)), c.from, wide) ||
            !winsys::Narrow(wide, c.to, bytes)) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        if (bytes.size() > *out_left) {
            errno = E2BIG;
            return static_cast<std::size_t>(-1);
        }
        std::memcpy(*out, bytes.data(), bytes.size());
        *out += bytes.size();
        *out_left -= bytes.size();
        *in += n;
        *in_left -= static_cast<std::size_t>(n);
    }
    return 0;
}

const char* nl_langinfo(nl_item item) {
    // Shared by every call, so a result lasts until the next one. "CP", ten digits and the end
    // take 13 of the 16 places.
    static char codeset[16];
    if (item != CODESET) return "";
    unsigned cp = winsys::LocaleCodePage();
    if (cp == kUtf8) return "UTF-8";
    std::snprintf(codeset, sizeof codeset, "CP%u", cp);
    return codeset;
}
