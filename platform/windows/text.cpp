// Code page 932 and UTF-8 to and from the UTF-16 of the system's wide calls, through the system's
// own tables (MultiByteToWideChar(932, ...)), which hold whatever the system's ANSI code page is.
#include "win/text.h"

#include "sys.h"
#include "windows_text.h"

namespace win {

std::wstring Cp932ToWide(std::string_view cp932, bool* ok) {
    std::wstring out;
    if (winsys::Widen(cp932, winsys::kCodePage932, out)) {
        if (ok) *ok = true;
        return out;
    }
    // Character by character, so that only the bad byte or pair becomes U+FFFD.
    out.clear();
    std::wstring one;
    std::size_t i = 0;
    while (i < cp932.size()) {
        auto b = static_cast<unsigned char>(cp932[i]);
        std::size_t len =
            winsys::IsLeadByte(winsys::kCodePage932, b) && i + 1 < cp932.size() ? 2 : 1;
        if (winsys::Widen(cp932.substr(i, len), winsys::kCodePage932, one)) {
            out += one;
            i += len;
        } else {
            out += L'\xFFFD';
            ++i;
        }
    }
    if (ok) *ok = false;
    return out;
}

std::optional<std::string> WideToCp932(std::wstring_view text) {
    std::string out;
    if (!winsys::Narrow(text, winsys::kCodePage932, out)) return std::nullopt;
    return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    if (!winsys::Widen(utf8, winsys::kCodePageUtf8, out)) out.clear();
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    winsys::Narrow(text, winsys::kCodePageUtf8, out);
    return out;
}

}  // namespace win
