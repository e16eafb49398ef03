// The program's UTF-8 to and from the UTF-16 of the system's wide calls.
#include "win/text.h"

#include "sys.h"
#include "windows_text.h"

namespace win {

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    if (!winsys::Widen(utf8, winsys::kCodePageUtf8, out)) out.clear();
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    winsys::Narrow(text, winsys::kCodePageUtf8, out);
    return out;
}

}  // namespace win
