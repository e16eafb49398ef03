/*
 * Asks GDI for each candidate face in order of preference, so the lists below run from most to
 * least wanted.
 */
#include "faces.h"

#include <cwchar>

// clang-format off
#include <windows.h>
// clang-format on

namespace win::windows {

std::wstring FirstFace(std::initializer_list<const wchar_t*> faces, const wchar_t* fallback) {
    for (const wchar_t* face : faces) {
        LOGFONTW lf{};
        // Matches the name in whatever character set it has; the zero left by lf{} would mean
        // ANSI_CHARSET.
        lf.lfCharSet = DEFAULT_CHARSET;
        // A longer name is cut without a terminator; the zeroed last element supplies it.
        std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        bool found = false;
        ::HDC dc = ::GetDC(nullptr);
        ::EnumFontFamiliesExW(
            dc, &lf,
            [](const LOGFONTW*, const TEXTMETRICW*, ::DWORD, ::LPARAM p) -> int {
                *reinterpret_cast<bool*>(p) = true;
                // One match settles it, so zero ends the enumeration.
                return 0;
            },
            reinterpret_cast<LPARAM>(&found), 0);
        ::ReleaseDC(nullptr, dc);
        if (found) return face;
    }
    // Returned without being looked up.
    return fallback;
}

std::wstring DialogFace() {
    return FirstFace({L"MS UI Gothic", L"MS Gothic", L"Noto Sans CJK JP", L"Noto Sans Mono CJK JP"},
                     L"MS Shell Dlg");
}

std::wstring ConsoleFace() {
    return FirstFace({L"MS Gothic", L"Noto Sans Mono CJK JP", L"NSimSun"}, L"Courier New");
}

}  // namespace win::windows
