// The faces of the desktop's windows, chosen among those the system has.
#pragma once

#include <initializer_list>
#include <string>

namespace win::windows {

// The first of the faces that the system has, else fallback.
std::wstring FirstFace(std::initializer_list<const wchar_t*> faces, const wchar_t* fallback);
// The dialog's face holds Japanese glyphs, so that the texts show whatever the system's code page
// is; the console's is of fixed pitch too, so that the listing's columns line up.
std::wstring DialogFace();
std::wstring ConsoleFace();

}  // namespace win::windows
