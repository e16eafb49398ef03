// Code page 932 and UTF-8: the encodings in which input files are shown, and the program's names
// as they are shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

// Whether b opens a double-byte character of code page 932 (the byte after it completes it).
constexpr bool IsCp932LeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// ASCII case folding, byte by byte: only 'A' to 'Z' change. For the names that the platform
// compares without regard to letter case (profile sections and keys, resource names) and for
// answers typed on a terminal.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Decodes code page 932; a byte or pair that the code page does not define becomes U+FFFD and the
// decoding goes on. ok, when given, tells whether every byte was valid.
std::string Cp932ToUtf8(std::string_view cp932, bool* ok = nullptr);
// Encodes UTF-8 text into code page 932; nullopt when some character has no code page 932 form
// or the input is not valid UTF-8.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// The encoding in which a text is shown. Comparing never depends on it: lines compare byte for
// byte whatever their encoding.
enum class TextEncoding { kCp932, kUtf8 };

// UTF-8 when the bytes begin with a UTF-8 byte-order mark, or are valid UTF-8 holding at least
// one multi-byte sequence; code page 932 otherwise (plain ASCII included).
TextEncoding DetectTextEncoding(std::string_view bytes);

// The same decision over a text that arrives in pieces, such as a file read block by block.
class TextEncodingDetector {
  public:
    void Feed(std::string_view bytes);
    // The decision for everything fed so far; a sequence cut off at the end is not valid.
    TextEncoding Result() const;
    // True once more bytes cannot change the decision.
    bool Settled() const { return bom_ || !valid_; }

  private:
    long seen_ = 0;  // bytes fed, counted up to the byte-order mark's length
    bool bom_ = false;
    bool valid_ = true;
    bool multi_ = false;
    int need_ = 0;          // continuation bytes still due in the current sequence
    unsigned char lo_ = 0;  // the range the next continuation byte must lie in
    unsigned char hi_ = 0;
};

// Decodes text of that encoding into UTF-8; what does not decode becomes U+FFFD.
std::string DecodeToUtf8(std::string_view text, TextEncoding encoding);

// The length of the longest prefix of text that does not end in the start of a character whose
// other bytes may still come, for text that arrives in pieces.
std::size_t WholeCharacters(std::string_view text, TextEncoding encoding);

// Whether the bytes are valid UTF-8 (plain ASCII included).
bool IsValidUtf8(std::string_view bytes);
// A name (or any text of the program's name form) as it is shown: valid UTF-8 as it stands, U+FFFD
// for each piece that is not, while the name itself keeps its bytes.
inline std::string ShownName(std::string_view name) {
    return DecodeToUtf8(name, TextEncoding::kUtf8);
}

// A name's length in the unit in which the host limits names: bytes on Linux, UTF-16 units on
// Windows, where a name in UTF-8 takes one unit for each character of up to three bytes and two
// for each character of four.
inline std::size_t NameLength(std::string_view name) {
#ifdef _WIN32
    std::size_t units = 0;
    for (unsigned char c : name) {
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
#else
    return name.size();
#endif
}

// Text of that encoding as a terminal of the current locale (LC_CTYPE, as the program set it
// with setlocale) shows it: converted to the locale's character set, U+FFFD (or '?', where the
// character set lacks it) for what does not convert. Under the C or POSIX locale the bytes go
// unchanged.
std::string ToLocaleText(std::string_view text, TextEncoding encoding);

}  // namespace win
