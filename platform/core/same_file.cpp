// Whether two names are one file: the same file system and the same file in it.
#include <sys/stat.h>

#include "win/win.h"

namespace win {

bool IsSameFile(LPCSTR a, LPCSTR b) {
    if (a == nullptr || b == nullptr) return false;
    struct stat sa, sb;
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    // A device is no file that writing it would empty: the null device is both an input without
    // lines and a result that keeps nothing.
    if (S_ISCHR(sa.st_mode)) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace win
