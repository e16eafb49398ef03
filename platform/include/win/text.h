// Conversion between the program's code page 932 byte strings and the host's UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

// Decodes code page 932; a byte or pair that the code page does not define becomes U+FFFD and the
// decoding goes on. ok, when given, tells whether every byte was valid.
std::string Cp932ToUtf8(std::string_view cp932, bool* ok = nullptr);
// Encodes UTF-8 text into code page 932; nullopt when some character has no code page 932 form
// or the input is not valid UTF-8.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

}  // namespace win
