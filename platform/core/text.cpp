// Code page 932 <-> UTF-8 through the C library's iconv, which holds the Windows table.
#include <iconv.h>

#include <cerrno>

#include "win/text.h"

namespace win {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

Converter& FromCp932() {
    static Converter c("UTF-8", "CP932");
    return c;
}
Converter& ToCp932() {
    static Converter c("CP932", "UTF-8");
    return c;
}

// Converts as much as it can; returns false at the first byte it cannot convert, leaving in and
// left at that byte.
bool Run(iconv_t cd, const char*& in, std::size_t& left, std::string& out) {
    char buf[512];
    while (left > 0) {
        char* o = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(cd, const_cast<char**>(&in), &left, &o, &room);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932, bool* ok) {
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    bool all = true;
    if (!FromCp932().ok()) {
        // Without the table only ASCII can be shown faithfully.
        for (unsigned char c : cp932) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                out += "\xEF\xBF\xBD";
                all = false;
            }
        }
    } else {
        const char* in = cp932.data();
        std::size_t left = cp932.size();
        while (!Run(FromCp932().get(), in, left, out)) {
            out += "\xEF\xBF\xBD";  // U+FFFD for the byte that has no meaning, then go on
            all = false;
            ++in;
            --left;
        }
    }
    if (ok) *ok = all;
    return out;
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    if (!ToCp932().ok()) {
        for (unsigned char c : utf8)
            if (c >= 0x80) return std::nullopt;
        return std::string(utf8);
    }
    std::string out;
    out.reserve(utf8.size());
    const char* in = utf8.data();
    std::size_t left = utf8.size();
    if (!Run(ToCp932().get(), in, left, out)) return std::nullopt;
    return out;
}

}  // namespace win
