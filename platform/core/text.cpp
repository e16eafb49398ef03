// Code page 932 <-> UTF-8 through the C library's iconv, which holds the Windows table; UTF-8
// checked and cleaned by hand; text for a terminal in the locale's character set.
#include "win/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>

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

namespace {

// What iconv makes of every byte and of every lead and trail pair, each asked once: glibc's code
// page 932 converter costs far more per character than a look-up, and a console listing of the
// largest inputs is decoded in one go. The pairs of a lead byte are asked when a text first holds
// that lead byte, so that a program that decodes a few names pays for no more.
struct DecodeTable {
    struct Entry {
        std::uint8_t size = 0;  // bytes of UTF-8; 0 = no character
        char bytes[4] = {};
    };
    Entry single[256];
    Entry pair[65536];
    bool asked[256] = {};  // the pairs of this lead byte are in
};

void Ask(const char* code, std::size_t n, DecodeTable::Entry& entry) {
    iconv_t cd = FromCp932().get();
    const char* in = code;
    std::size_t left = n;
    char out[8];
    char* o = out;
    std::size_t room = sizeof out;
    std::size_t r = iconv(cd, const_cast<char**>(&in), &left, &o, &room);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    auto size = static_cast<std::size_t>(o - out);
    if (r == static_cast<std::size_t>(-1) || left != 0 || size == 0 || size > 4) return;
    entry.size = static_cast<std::uint8_t>(size);
    std::memcpy(entry.bytes, out, size);
}

DecodeTable* Table() {
    static const std::unique_ptr<DecodeTable> table = []() -> std::unique_ptr<DecodeTable> {
        if (!FromCp932().ok()) return nullptr;
        auto t = std::make_unique<DecodeTable>();
        for (int b = 0; b < 256; ++b) {
            char code[1] = {static_cast<char>(b)};
            Ask(code, 1, t->single[b]);
        }
        return t;
    }();
    return table.get();
}

// The entry of the pair lead, trail; lead is a lead byte.
const DecodeTable::Entry& Pair(DecodeTable* table, unsigned char lead, unsigned char trail) {
    if (!table->asked[lead]) {
        for (int t = 0; t < 256; ++t) {
            char code[2] = {static_cast<char>(lead), static_cast<char>(t)};
            Ask(code, 2, table->pair[(lead << 8) | t]);
        }
        table->asked[lead] = true;
    }
    return table->pair[(lead << 8) | trail];
}

// Whether every byte is below 0x80 (defined with the locale conversion below).
bool IsAscii(std::string_view text);

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932, bool* ok) {
    // Bytes below 0x80 stand for themselves: a text of them alone needs no table.
    std::size_t ascii = 0;
    while (ascii < cp932.size() && static_cast<unsigned char>(cp932[ascii]) < 0x80) ++ascii;
    if (ascii == cp932.size()) {
        if (ok) *ok = true;
        return std::string(cp932);
    }
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    bool all = true;
    DecodeTable* table = Table();
    std::size_t i = 0;
    while (i < cp932.size()) {
        auto c = static_cast<unsigned char>(cp932[i]);
        const DecodeTable::Entry* entry = nullptr;
        std::size_t step = 1;
        if (table == nullptr) {
            // Without the converter only ASCII can be shown faithfully.
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++i;
                continue;
            }
        } else if (IsCp932LeadByte(c) && i + 1 < cp932.size() &&
                   Pair(table, c, static_cast<unsigned char>(cp932[i + 1])).size != 0) {
            entry = &Pair(table, c, static_cast<unsigned char>(cp932[i + 1]));
            step = 2;
        } else if (table->single[c].size != 0) {
            entry = &table->single[c];
        }
        if (entry != nullptr) {
            out.append(entry->bytes, entry->size);
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for the byte that has no meaning, then go on
            all = false;
        }
        i += step;
    }
    if (ok) *ok = all;
    return out;
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    // ASCII is the same in both, and most names are ASCII: the converter, and the loading of its
    // table that its first use costs, is needed only for the others.
    if (IsAscii(utf8)) return std::string(utf8);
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

namespace win {
namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";
constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};

// The shape of a UTF-8 sequence that starts with lead: how many continuation bytes follow, and
// the range the first of them must lie in (which excludes overlong forms, surrogates and code
// points above U+10FFFF). 0 continuation bytes and lo > hi for a byte that starts nothing.
struct Lead {
    int more;
    unsigned char lo, hi;
};

Lead LeadOf(unsigned char c) {
    if (c < 0x80) return {0, 1, 0};
    if (c < 0xC2) return {-1, 1, 0};
    if (c < 0xE0) return {1, 0x80, 0xBF};
    if (c == 0xE0) return {2, 0xA0, 0xBF};
    if (c == 0xED) return {2, 0x80, 0x9F};
    if (c < 0xF0) return {2, 0x80, 0xBF};
    if (c == 0xF0) return {3, 0x90, 0xBF};
    if (c < 0xF4) return {3, 0x80, 0xBF};
    if (c == 0xF4) return {3, 0x80, 0x8F};
    return {-1, 1, 0};
}

std::string Utf8Cleaned(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        Lead lead = LeadOf(c);
        std::size_t k = i + 1;
        bool whole = lead.more > 0;
        for (int n = 0; whole && n < lead.more; ++n, ++k) {
            unsigned char lo = n == 0 ? lead.lo : 0x80;
            unsigned char hi = n == 0 ? lead.hi : 0xBF;
            if (k >= text.size()) {
                whole = false;
                break;
            }
            auto t = static_cast<unsigned char>(text[k]);
            if (t < lo || t > hi) {
                whole = false;
                break;
            }
        }
        if (whole) {
            out.append(text.substr(i, k - i));
        } else {
            // The longest start of a sequence that could have been valid is one U+FFFD.
            out += kReplacement;
        }
        i = k;
    }
    return out;
}

// The locale's character set when it is neither UTF-8 nor that of the C locale: then text must
// be converted from UTF-8 into it.
class LocaleConverter {
  public:
    ~LocaleConverter() { Close(); }
    // Converts utf8 into codeset; a character it lacks becomes U+FFFD's form there, or '?'.
    std::string Convert(std::string_view utf8, const char* codeset) {
        if (codeset_ != codeset) {
            Close();
            codeset_ = codeset;
            cd_ = iconv_open(codeset, "UTF-8");
            replacement_.clear();
            if (Open()) {
                const char* in = kReplacement;
                std::size_t left = 3;
                if (!Run(cd_, in, left, replacement_)) replacement_ = "?";
            }
        }
        if (!Open()) return std::string(utf8);
        std::string out;
        const char* in = utf8.data();
        std::size_t left = utf8.size();
        while (!Run(cd_, in, left, out)) {
            out += replacement_;
            // Past the whole character that had no form (the text is clean UTF-8).
            int more = LeadOf(static_cast<unsigned char>(*in)).more;
            std::size_t skip = 1 + static_cast<std::size_t>(more > 0 ? more : 0);
            if (skip > left) skip = left;
            in += skip;
            left -= skip;
        }
        return out;
    }

  private:
    bool Open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    void Close() {
        if (Open()) iconv_close(cd_);
        cd_ = reinterpret_cast<iconv_t>(-1);
    }
    std::string codeset_;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    std::string replacement_;
};

bool IsAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

bool IsUtf8Codeset(std::string_view codeset) {
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

}  // namespace

void TextEncodingDetector::Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && seen_ < 3; ++i, ++seen_) {
        if (static_cast<unsigned char>(bytes[i]) != kBom[seen_])
            seen_ = 3;  // not a mark
        else if (seen_ == 2)
            bom_ = true;
    }
    if (Settled()) return;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (need_ > 0) {
            if (*p < lo_ || *p > hi_) {
                valid_ = false;
                return;
            }
            lo_ = 0x80;
            hi_ = 0xBF;
            --need_;
            ++p;
            continue;
        }
        // ASCII runs are the common case: 32 bytes at a time, then eight.
        while (end - p >= 32) {
            std::uint64_t w[4];
            std::memcpy(w, p, 32);
            if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
            p += 32;
        }
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        Lead lead = LeadOf(*p);
        if (lead.more <= 0) {
            valid_ = false;
            return;
        }
        multi_ = true;
        need_ = lead.more;
        lo_ = lead.lo;
        hi_ = lead.hi;
        ++p;
    }
}

TextEncoding TextEncodingDetector::Result() const {
    if (bom_ || (valid_ && multi_ && need_ == 0)) return TextEncoding::kUtf8;
    return TextEncoding::kCp932;
}

TextEncoding DetectTextEncoding(std::string_view bytes) {
    TextEncodingDetector detector;
    detector.Feed(bytes);
    return detector.Result();
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        Lead lead = LeadOf(static_cast<unsigned char>(bytes[i++]));
        if (lead.more < 0) return false;
        for (int n = 0; n < lead.more; ++n, ++i) {
            if (i >= bytes.size()) return false;
            auto t = static_cast<unsigned char>(bytes[i]);
            if (t < (n == 0 ? lead.lo : 0x80) || t > (n == 0 ? lead.hi : 0xBF)) return false;
        }
    }
    return true;
}

std::string DecodeToUtf8(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::kUtf8) return Utf8Cleaned(text);
    return Cp932ToUtf8(text);
}

std::string ToLocaleText(std::string_view text, TextEncoding encoding) {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)
        return std::string(text);
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8_locale = codeset == nullptr || IsUtf8Codeset(codeset);
    // Plain ASCII, most of a listing, is the same in both encodings and in UTF-8.
    if (utf8_locale && IsAscii(text)) return std::string(text);
    std::string utf8 = DecodeToUtf8(text, encoding);
    if (utf8_locale) return utf8;
    static LocaleConverter converter;
    return converter.Convert(utf8, codeset);
}

std::size_t WholeCharacters(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::kUtf8) {
        std::size_t i = text.size();
        int continuation = 0;
        while (continuation < 3 && i > 0 &&
               (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
            --i;
            ++continuation;
        }
        if (i == 0) return text.size();
        auto lead = static_cast<unsigned char>(text[i - 1]);
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        return more > continuation ? i - 1 : text.size();
    }
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsCp932LeadByte(static_cast<unsigned char>(text[i]))) {
            if (i + 1 == text.size()) return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return text.size();
}

}  // namespace win
