// The program's UTF-8 to and from the UTF-16 of the system's wide calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view text);

// Whether every byte is ASCII, so that every code page spells the text alike.
inline bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace win
