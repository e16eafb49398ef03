// QIMW: the entry point, the main dialog SHEETBOX and the file choosers.
#pragma once

#include <cstdint>

#include "win/win.h"

namespace qimw {
// The longest file name the dialog holds: the host's limit less its NUL, in the host's unit
// (win::NameLength): PATH_MAX on Linux, in bytes; MAX_PATH on Windows, in UTF-16 units. Fields,
// histories, the profile's names, the choosers' results and the editor's name all hold this much;
// a longer name is refused with a box, never cut. kNameBytes is the most bytes such a name takes:
// on Windows three a unit in UTF-8 (a character of two units takes four bytes).
#ifdef _WIN32
constexpr int kNameMax = 259;
constexpr int kNameBytes = 3 * kNameMax;
#else
constexpr int kNameMax = 4095;
constexpr int kNameBytes = kNameMax;
#endif
// The choosers hand back whole names of up to this many bytes, so that one over kNameMax reaches
// the dialog, which refuses it with the box a typed one gets.
constexpr int kChosenMax = 2 * kNameBytes + 1;
}  // namespace qimw

// The instance handle the entry point was given.
extern win::HINSTANCE hInst;

// The program's entry point: runs DIALOG 1 with SHEETBOX as a modal dialog and returns 0.
int WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR cmdline, int show);

// The main dialog's procedure.
win::INT_PTR SHEETBOX(win::HWND dlg, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

// The hook of both file dialogs: the light-grey look of the main dialog with white edit fields
// and lists.
win::UINT GOFNHOOK(win::HWND dlg, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

// Fills a window's client area with the light-grey stock brush on the device context of
// WM_ERASEBKGND: the look that the main dialog and the file dialogs share.
void EraseLightGrey(win::HWND wnd, win::WPARAM dc);

// The open-file chooser for the old (which = 0) or the new file (which = 1), starting from the
// field's current name. The chosen full name (at most kChosenMax bytes), valid until the next call,
// or null on cancel.
char* ChooseInputFile(win::HWND owner, std::int16_t which, const char* current);
// The save-file chooser, starting in dir. The chosen full name, valid until the next call, or
// null on cancel.
char* ChooseResultFile(win::HWND owner, const char* dir);
// Starts editor on the result file, not waiting for it; an editor that cannot be started gets a
// stop box naming it and the reason.
void StartEditor(win::HWND dlg, const char* editor, const char* result_name);

// Titles the console window "QIM - OLD : NEW" with the names' last parts.
void TitleConsoleAfter(const char* old_name, const char* new_name);

// Cuts name in place to its directory part: empty when it has no '/' or only a leading one,
// "X:/" after a drive, else everything before the last '/'.
void DirectoryPart(char* name);
