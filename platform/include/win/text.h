// Conversion between the program's code page 932 byte strings and the host's UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

// Whether b opens a double-byte character of code page 932 (the byte after it completes it).
constexpr bool IsCp932LeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Decodes code page 932; a byte or pair that the code page does not define becomes U+FFFD and the
// decoding goes on. ok, when given, tells whether every byte was valid.
std::string Cp932ToUtf8(std::string_view cp932, bool* ok = nullptr);
// Encodes UTF-8 text into code page 932; nullopt when some character has no code page 932 form
// or the input is not valid UTF-8.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

}  // namespace win
