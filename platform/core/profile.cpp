// Private profile files: "[section]" lines and "key=value" lines, in UTF-8.
//
// A file that is not valid UTF-8 was written by an earlier build, in code page 932: it is read as
// such, and the next write makes it UTF-8. A value that is not valid UTF-8 (a name of the host's
// that is not) cannot be held by such a file and is stored empty, so that it harms no other.
//
// Section and key names compare without regard to ASCII letter case; the first section and the
// first key of a name count, as on the platform we stand in for. Values are trimmed of surrounding
// blanks when read. Every write reads the whole file, changes it in memory and replaces the file
// atomically (a temporary file in the same folder, then rename), so a full disk or a crash leaves
// the previous file whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host_io.h"
#include "win/text.h"
#include "win/win.h"

namespace win {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The section name of a "[name]" line, or false for any other line.
bool SectionOf(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return false;
    auto close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line, or false.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty();
}

bool ReadWhole(const std::string& path, std::string& out, bool& exists) {
    out.clear();
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    exists = true;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!IsValidUtf8(out)) out = Cp932ToUtf8(out);
    return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool MakeFolders(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string_view up = FolderOf(dir);
    if (!up.empty() && !MakeFolders(std::string(up))) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The folder a profile file lives in, "." for a name without one.
std::string FolderOfFile(const std::string& path) {
    std::string folder(FolderOf(path));
    return folder.empty() ? std::string(1, '.') : folder;
}

// How many FolderLocks this thread holds. A lock taken while one is held would wait for itself
// (flock counts each open of the folder apart), and the one held already keeps the others out: so
// only the outermost locks. Another thread waits for it, as another program does.
thread_local int g_locks_held = 0;

// Holds an exclusive lock on the profile's folder, so that programs storing at the same time take
// turns at reading, changing and replacing the file and no one's keys are lost.
class FolderLock {
  public:
    explicit FolderLock(const std::string& dir)
        : fd_(g_locks_held > 0 ? -1 : ::open(dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        ++g_locks_held;
    }
    ~FolderLock() {
        --g_locks_held;
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

// Why the last write of a profile failed, as a DOS code; 0 after one that succeeded.
WORD g_profile_error = 0;

// Replaces the file with content as a result file is replaced: through a link to where it points,
// never over a file the user may not write, keeping its permissions, owner and links, and the
// earlier file whole until the new one is complete and on the disk. False, with the reason kept,
// when the file was left as it was.
bool ReplaceAtomically(const std::string& path, const std::string& content) {
    int error = 0;
    const HFILE h = host::CreateReplacement(path, &error);
    if (h == HFILE_ERROR) {
        g_profile_error = FileErrorOf(path.c_str(), host::FailureOf(error, path));
        return false;
    }
    const int fd = host::DescriptorOf(h);
    // Room for the whole file first, where the file system can reserve: a full disk then fails
    // the store before a byte is written.
    int reserved =
        content.empty() ? 0 : host::ReserveSpace(fd, 0, static_cast<std::int64_t>(content.size()));
    bool ok = reserved != ENOSPC && reserved != EDQUOT;
    const std::size_t written = ok ? host::WriteAll(fd, content.data(), content.size(), 0) : 0;
    if (written < content.size()) {
        ok = false;
        g_profile_error = host::FailureOf(reserved != 0 ? reserved : errno, path);
    }
    host::WrittenThrough(h, static_cast<std::int64_t>(written));
    if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
        ok = false;
        g_profile_error = host::FailureOf(errno, path);
    }
    WORD code = 0;
    if (CloseResult(h, ok, &code) != 0 && ok) {
        g_profile_error = code;
        ok = false;
    }
    if (ok) g_profile_error = 0;
    return ok;
}

// The program's folder under the configuration folder, in the host's encoding.
std::string& ProfileFolder() {
    static std::string folder;
    return folder;
}

}  // namespace

struct ProfileLock::Held {
    explicit Held(const std::string& folder) : made(MakeFolders(folder)), lock(folder) {}
    bool made;  // the folder exists to be locked
    FolderLock lock;
};

ProfileLock::ProfileLock(LPCSTR file)
    : held_(std::make_unique<Held>(FolderOfFile(ProfilePath(file)))) {}
ProfileLock::~ProfileLock() = default;

void RegisterProfileFolder(LPCSTR name) { ProfileFolder() = name ? name : ""; }

std::string ProfilePath(LPCSTR file) {
    std::string name = file ? file : "";
    if (name.find('/') != std::string::npos) return name;
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on assigning short literals.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base = xdg && *xdg == '/' ? std::string(xdg)
                       : home && *home    ? std::string(home).append("/.config")
                                          : std::string(1, '.');
    base.push_back('/');
    if (!ProfileFolder().empty()) base.append(ProfileFolder()).push_back('/');
    return base.append(name);
}

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size,
                            LPCSTR file) {
    if (buf == nullptr || size <= 0) return 0;
    auto copy_out = [&](std::string_view v) {
        std::size_t n = std::min<std::size_t>(v.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buf, v.data(), n);
        buf[n] = '\0';
        return static_cast<int>(n);
    };
    std::string text;
    bool exists = false;
    if (section != nullptr && key != nullptr && ReadWhole(ProfilePath(file), text, exists) &&
        exists) {
        bool inside = false;
        for (std::string_view line : SplitLines(text)) {
            std::string_view name, k, v;
            if (SectionOf(line, name)) {
                if (inside) break;  // only the first section of the name counts
                inside = SameIgnoringAsciiCase(name, section);
            } else if (inside && KeyOf(line, k, v) && SameIgnoringAsciiCase(k, key)) {
                return copy_out(v);
            }
        }
    }
    return copy_out(def ? std::string_view(def) : std::string_view());
}

// A name or value that would read back as other lines, another key or another section.
bool Unstorable(LPCSTR text, std::string_view also) {
    if (text == nullptr) return false;
    for (const char* c = text; *c; ++c)
        if (*c == '\n' || *c == '\r' || also.find(*c) != std::string_view::npos) return true;
    return false;
}

WORD LastProfileError() { return g_profile_error; }

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    g_profile_error = 0;
    if (section == nullptr) return 0;
    // Refused rather than written: a line end in a value would add keys or sections of its own.
    if (Unstorable(section, "]") || Unstorable(key, "=[") || Unstorable(value, "")) return 0;
    const bool storable = value == nullptr || IsValidUtf8(value);
    if (!storable) value = "";
    std::string path = ProfilePath(file);
    if (!MakeFolders(FolderOfFile(path))) {
        g_profile_error = FileErrorOf(FolderOfFile(path).c_str(), host::FailureOf(errno, path));
        return 0;
    }
    FolderLock lock(FolderOfFile(path));
    std::string text;
    bool exists = false;
    // Not a file we can read: left alone.
    if (!ReadWhole(path, text, exists)) {
        g_profile_error = FileErrorOf(path.c_str(), host::FailureOf(errno, path));
        return 0;
    }
    std::vector<std::string_view> lines = SplitLines(text);

    // Find the first section of the name, its end and the key in it.
    long sec = -1, end = static_cast<long>(lines.size()), found = -1, last_entry = -1;
    for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
        std::string_view name, k, v;
        if (SectionOf(lines[i], name)) {
            if (sec >= 0) {
                end = i;
                break;
            }
            if (SameIgnoringAsciiCase(name, section)) {
                sec = i;
                last_entry = i;
            }
        } else if (sec >= 0) {
            if (!Trim(lines[i]).empty()) last_entry = i;
            if (found < 0 && key && KeyOf(lines[i], k, v) && SameIgnoringAsciiCase(k, key))
                found = i;
        }
    }

    std::vector<std::string> out;
    out.reserve(lines.size() + 2);
    std::string entry = key && value ? std::string(key) + "=" + value : std::string();
    for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
        if (sec >= 0 && key == nullptr && i >= sec && i < end) continue;  // the section goes
        if (i == found) {
            // A null value deletes the key; a new value keeps the key as it was spelt.
            std::string_view k, v;
            KeyOf(lines[i], k, v);
            if (value) out.push_back(std::string(k) + "=" + value);
            continue;
        }
        out.emplace_back(lines[i]);
        if (i == last_entry && found < 0 && key && value) out.push_back(entry);
    }
    if (sec < 0 && key && value) {
        if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
        std::string header(1, '[');  // built by appending: g++ 12 -O3 warns falsely on "[" + string
        header.append(section).push_back(']');
        out.push_back(header);
        out.push_back(entry);
    }
    std::string content;
    for (const auto& l : out) {
        content += l;
        content += '\n';
    }
    return ReplaceAtomically(path, content) && storable ? 1 : 0;
}

}  // namespace win
