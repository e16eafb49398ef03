// Private profile files through the system's GetPrivateProfileStringW and
// WritePrivateProfileStringW. A file named without a folder lives in the program's folder under
// %APPDATA% (%APPDATA%\qimw\ for QIMW): the Windows folder, where such a file would go, is not the
// user's to write.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys.h"
#include "win/win.h"
#include "windows_text.h"

namespace win {
namespace {

bool HasFolder(std::string_view name) {
    return name.find_first_of("\\/:") != std::string_view::npos;
}

// The program's folder under %APPDATA%; empty until the program registers it.
std::wstring& ProfileFolder() {
    static std::wstring folder;
    return folder;
}

std::wstring FolderPath() {
    std::wstring path = winsys::AppDataFolder();
    if (!ProfileFolder().empty()) path.append(L"\\").append(ProfileFolder());
    return path;
}

std::wstring ProfilePathW(LPCSTR file) {
    std::wstring name = Utf8ToWide(file ? file : "");
    if (HasFolder(file ? file : "")) return name;
    return FolderPath() + L"\\" + name;
}

// Why the last write failed; 0 after one that succeeded.
WORD g_profile_error = 0;

// A name or value that would read back as other lines, another key or another section.
bool Unstorable(LPCSTR text, std::string_view also) {
    if (text == nullptr) return false;
    for (const char* c = text; *c; ++c)
        if (*c == '\n' || *c == '\r' || also.find(*c) != std::string_view::npos) return true;
    return false;
}

// The name of the mutex that the programs writing one profile file share: the file's full name,
// letter case aside, hashed (FNV-1a), as a mutex name cannot hold a backslash.
std::wstring MutexName(const std::wstring& path) {
    std::uint64_t hash = 1469598103934665603ull;
    for (wchar_t c : path) {
        wchar_t lower = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
        hash = (hash ^ static_cast<std::uint16_t>(lower)) * 1099511628211ull;
    }
    std::wstring name = L"Local\\qimw-profile-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name.push_back(L"0123456789abcdef"[(hash >> shift) & 15]);
    return name;
}

// Null stays null: the system reads it as "every section" or "every key".
struct WideArg {
    explicit WideArg(LPCSTR text) : null(text == nullptr), wide(Utf8ToWide(text ? text : "")) {}
    const wchar_t* get() const { return null ? nullptr : wide.c_str(); }
    bool null;
    std::wstring wide;
};

// A symbolic link or another reparse point (FILE_ATTRIBUTE_REPARSE_POINT).
constexpr unsigned kReparsePointAttribute = 0x400;

// Every byte of the file, or nothing when it cannot be read whole.
std::optional<std::string> ReadWhole(const std::wstring& path) {
    unsigned error = 0;
    const int file = winsys::OpenFileW(path, OF_READ, &error);
    if (file == HFILE_ERROR) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    unsigned n = 0;
    while ((n = winsys::LRead(file, chunk, sizeof chunk)) != 0 &&
           n != static_cast<unsigned>(HFILE_ERROR))
        bytes.append(chunk, n);
    winsys::LClose(file);
    if (n != 0) return std::nullopt;
    return bytes;
}

bool WriteAll(int file, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const unsigned want =
            static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const unsigned n = winsys::LWrite(file, bytes.data() + done, want);
        if (n == 0 || n == static_cast<unsigned>(HFILE_ERROR)) return false;
        done += n;
    }
    return true;
}

// Puts bytes in place of the profile as a result is put in place of the earlier one: beside it
// under a name of its own, which then takes the profile's, so that a failure leaves the earlier
// file whole. Through a link the linked file is written in place, as the system's own profile
// writes do, and the link stays.
bool Replace(const std::wstring& path, const std::string& bytes) {
    const unsigned attributes = winsys::Attributes(path);
    if (attributes != winsys::kNoAttributes && (attributes & kReparsePointAttribute)) {
        unsigned error = 0;
        const int file = winsys::OpenFileW(path, OF_READWRITE, &error);
        if (file == HFILE_ERROR) return false;
        const bool ok =
            WriteAll(file, bytes) && winsys::SetLength(file, static_cast<long>(bytes.size()));
        return winsys::LClose(file) == 0 && ok;
    }
    std::wstring temporary;
    unsigned error = 0;
    const int file = winsys::CreateTemporaryBeside(path, &temporary, &error);
    if (file == HFILE_ERROR) return false;
    // Named while still open: closed unkept, the system removes it.
    const bool kept = WriteAll(file, bytes) && winsys::KeepTemporary(file, temporary, path) == 0;
    const bool closed = winsys::LClose(file) == 0;
    if (!kept || !closed) winsys::RemoveFile(temporary);
    return kept && closed;
}

// The system reads and writes a profile without the UTF-16 mark in the ANSI code page, and
// writes every character that code page has no form for as "?": such a profile is made UTF-16
// once, read as the system reads it, before it is written to. A profile marked otherwise, or
// one with bytes the code page cannot read (which the system would read as something else
// again), is left as it is.
void MakeUtf16(const std::wstring& path) {
    const std::optional<std::string> bytes = ReadWhole(path);
    if (!bytes) return;
    for (std::string_view mark : {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"})
        if (std::string_view(*bytes).substr(0, mark.size()) == mark) return;
    std::wstring text;
    if (!winsys::Widen(*bytes, winsys::AnsiCodePage(), text)) return;
    std::string utf16 = "\xFF\xFE";
    for (wchar_t c : text) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    Replace(path, utf16);
}

}  // namespace

struct ProfileLock::Held {
    explicit Held(const std::wstring& path) : mutex(winsys::LockNamedMutex(MutexName(path))) {}
    ~Held() { winsys::UnlockNamedMutex(mutex); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void* mutex;
};

ProfileLock::ProfileLock(LPCSTR file) : held_(std::make_unique<Held>(ProfilePathW(file))) {}
ProfileLock::~ProfileLock() = default;

void RegisterProfileFolder(LPCSTR name) { ProfileFolder() = Utf8ToWide(name ? name : ""); }

std::string ProfilePath(LPCSTR file) { return WideToUtf8(ProfilePathW(file)); }

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size,
                            LPCSTR file) {
    if (buf == nullptr || size <= 0) return 0;
    WideArg s(section), k(key), d(def ? def : "");
    std::wstring path = ProfilePathW(file);
    // A UTF-16 unit takes at least one byte of UTF-8, so size units hold every value that fits
    // size bytes.
    std::vector<wchar_t> wide(static_cast<std::size_t>(size) + 1);
    std::uint32_t n =
        winsys::ReadProfileValue(s.get(), k.get(), d.get(), wide.data(),
                                 static_cast<std::uint32_t>(wide.size()), path.c_str());
    std::string value = WideToUtf8(std::wstring_view(wide.data(), n));
    std::size_t room = static_cast<std::size_t>(size - 1);
    if (value.size() > room) {
        // Cut before a character that does not fit whole: continuation bytes are 10xxxxxx.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value.resize(cut);
    }
    std::memcpy(buf, value.data(), value.size());
    buf[value.size()] = '\0';
    return static_cast<int>(value.size());
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    g_profile_error = 0;
    if (section == nullptr) return 0;
    // Refused rather than written: a line end in a value would add keys or sections of its own.
    if (Unstorable(section, "]") || Unstorable(key, "=[") || Unstorable(value, "")) return 0;
    if (!HasFolder(file ? file : "")) {
        if (winsys::AppDataFolder().empty()) return 0;
        if (!ProfileFolder().empty() && !winsys::MakeFolder(FolderPath())) return 0;
    }
    WideArg s(section), k(key), v(value);
    std::wstring path = ProfilePathW(file);
    ProfileLock lock(file);
    // A new file holds UTF-16: the system writes into a file without the mark in the ANSI code
    // page, which on most systems has no form for the program's Japanese names.
    if (!winsys::IsFile(path) && !winsys::IsFolder(path)) winsys::MakeUnicodeProfile(path);
    if (winsys::IsFolder(path)) {
        g_profile_error = DOSERR_IS_FOLDER;
        return 0;
    }
    // A read-only profile is not rewritten (the system would rewrite it all the same).
    if (winsys::Attributes(path) != winsys::kNoAttributes &&
        (winsys::Attributes(path) & winsys::kReadOnlyAttribute)) {
        g_profile_error = DOSERR_WRITE_PROTECT;
        return 0;
    }
    if (winsys::IsFile(path)) MakeUtf16(path);
    const bool written = winsys::WriteProfileValue(s.get(), k.get(), v.get(), path.c_str());
    const unsigned error = written ? 0 : winsys::LastError();
    g_profile_error = written                         ? 0
                      : error != 0 && error <= 0xFFFF ? static_cast<WORD>(error)
                                                      : DOSERR_GENERAL_FAILURE;
    return written ? 1 : 0;
}

WORD LastProfileError() { return g_profile_error; }

}  // namespace win
