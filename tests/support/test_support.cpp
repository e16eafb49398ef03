/*
 * Gives tests the surroundings they need and takes them away again: temporary folders, changed
 * environment variables, a small mounted file system, and files read or written whole. The scoped
 * classes do their work in the constructor and undo it in the destructor, so the order in which a
 * test declares them decides the order of cleanup. File names travel as UTF-8 strings and become
 * paths through FromUtf8. On Windows the profile helpers convert between UTF-16 and UTF-8;
 * elsewhere they pass the bytes through.
 */
#include "test_support.h"

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "win/text.h"

namespace qimtest {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("qimtest-" + std::to_string(rd()));
        // Returns false when the name is already taken, which leads to another random number;
        // other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away the folder's permissions, and without them its entries could not
    // be removed. The error codes keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

namespace {

std::filesystem::path FromUtf8(std::string_view name) {
    // A path built from char8_t text is read as UTF-8 on every system; plain char text would
    // follow the code page on Windows.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

std::string TempDir::Name(std::string_view name) const { return ToUtf8(path_ / FromUtf8(name)); }

// Replaces a file of the same name. The stream closes on return, so the caller can read the file
// at once.
std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
    std::string full = Name(name);
    std::ofstream out(path_ / FromUtf8(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

void ScopedEnv::Set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    // Kept apart from old_ so that a variable that was unset is removed again, not left set but
    // empty.
    had_ = old != nullptr;
    // Copied before Set, since changing the environment can invalidate the pointer from getenv.
    if (had_) old_ = old;
    Set(name, value.c_str());
}

ScopedEnv::~ScopedEnv() { Set(name_.c_str(), had_ ? old_.c_str() : nullptr); }

#ifdef _WIN32
// Windows has no tmpfs to mount; tests that need a full disk skip there.
ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& at, const std::string&)
    : at_(at.string()), mounted_(false) {}
ScopedTmpfs::~ScopedTmpfs() = default;
#else
// Relies on at_ being declared before mounted_, whose initializer uses it. A size of "32k" gives
// the option "size=32k". A failed mount only shows through ok().
ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& at, const std::string& size)
    : at_(at.string()),
      mounted_(::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {}

ScopedTmpfs::~ScopedTmpfs() {
    // Detaching succeeds even while a file on the mount is still open.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}
#endif

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& name) {
    std::ifstream in(FromUtf8(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
namespace {

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length, and each following byte adds six bits: E9 87 9D starts
        // as 9, becomes 0x247, then 0x91DD. The input must be valid UTF-8.
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        // Beyond 16 bits a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Joins a pair again and steps over its second half: D83D DE00 gives 0x1F600. A high half
        // at the very end is encoded by itself as three bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::string ReadProfileFile(const std::string& name) {
    std::string bytes = ReadFile(name);
    // Without the UTF-16 little-endian mark the bytes are returned unchanged, CR included.
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return bytes;
    // The division drops an odd last byte, so the copy never reads past the end.
    std::u16string text((bytes.size() - 2) / 2, u'\0');
    std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
    std::string utf8 = Utf16ToUtf8(text);
    std::string out;
    // Drops only a CR that stands right before an LF: "a\r\nb\rc" becomes "a\nb\rc".
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) out += utf8[i];
    return out;
}

void WriteProfileFile(const std::string& name, std::string_view utf8) {
    // The leading mark is what ReadProfileFile looks for to recognise UTF-16.
    std::u16string text = u"\uFEFF" + Utf8ToUtf16(utf8);
    std::ofstream(FromUtf8(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()),
               static_cast<std::streamsize>(text.size() * 2));
}
#else
std::string ReadProfileFile(const std::string& name) { return ReadFile(name); }
void WriteProfileFile(const std::string& name, std::string_view utf8) {
    std::ofstream(FromUtf8(name), std::ios::binary) << utf8;
}
#endif

std::string Cp932(std::string_view utf8) {
    auto out = win::Utf8ToCp932(utf8);
    // Throwing stops the test here instead of letting it go on with wrong file content.
    if (!out) throw std::runtime_error("text has no code page 932 form");
    return *out;
}

}  // namespace qimtest
