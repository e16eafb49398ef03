// The platform's string helpers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win/backend.h"
#include "win/text.h"
#include "win/win.h"

namespace win {

int lstrlen(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
    if (dst == nullptr) return nullptr;
    std::memmove(dst, src ? src : "", (src ? std::strlen(src) : 0) + 1);
    return dst;
}

int lstrcmp(LPCSTR a, LPCSTR b) {
    int r = std::strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {

// Where the path's last folder separator stands, or npos. On Windows '\\' separates folders as
// '/' does; in UTF-8 neither is ever part of another character.
std::size_t LastSeparator(std::string_view path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.rfind('/');
#endif
}

}  // namespace

std::string_view FolderOf(std::string_view path) {
    std::size_t slash = LastSeparator(path);
    if (slash == std::string_view::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string_view NameOf(std::string_view path) {
    std::size_t slash = LastSeparator(path);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The same on every host: the words of an editor field are split at blanks alone, but a first
// word in double quotes is the program, blanks and all ("C:\Program Files\...", /opt/my editor).
std::vector<std::string> SplitCommandLine(std::string_view cmdline) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < cmdline.size() && (cmdline[i] == ' ' || cmdline[i] == '\t')) ++i;
    if (i < cmdline.size() && cmdline[i] == '"') {
        std::size_t close = cmdline.find('"', i + 1);
        if (close != std::string_view::npos && close > i + 1) {
            words.emplace_back(cmdline.substr(i + 1, close - i - 1));
            i = close + 1;
        }
    }
    while (i < cmdline.size()) {
        while (i < cmdline.size() && (cmdline[i] == ' ' || cmdline[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < cmdline.size() && cmdline[i] != ' ' && cmdline[i] != '\t') ++i;
        if (i > start) words.emplace_back(cmdline.substr(start, i - start));
    }
    return words;
}

// The platform's formatter writes at most kFormatLimit bytes, terminating NUL included.
int wvsprintf(LPSTR buf, LPCSTR fmt, std::va_list args) {
    int n = std::vsnprintf(buf, kFormatLimit, fmt, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return n > kFormatLimit - 1 ? kFormatLimit - 1 : n;
}

int wsprintf(LPSTR buf, LPCSTR fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    int n = wvsprintf(buf, fmt, args);
    va_end(args);
    return n;
}

}  // namespace win
