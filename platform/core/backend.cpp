// The process-wide backend and the calls that go through it.
#include "win/backend.h"

#include <cstdio>
#include <string>

#include "win/text.h"
#include "win/win.h"

namespace win {
namespace {

// Routes the window, dialog, console and program-starting calls to one replaceable backend. The
// free functions guard against some null arguments, then forward to the installed backend, or to
// the terminal one while this pointer is null. The Backend methods defined here are the fallbacks
// for a backend that does not override them: the window and dialog ones report failure or nothing,
// while console text still reaches standard output and programs still start. The pointer, the
// cursor and the two counters are plain globals without locking.
Backend* g_backend = nullptr;
HCURSOR g_cursor = nullptr;
DWORD g_boxes_shown = 0;
DWORD g_boxes_retried = 0;

}  // namespace

Backend::~Backend() = default;

HWND Backend::GetActiveWindow() { return nullptr; }
HWND Backend::GetFocus() { return nullptr; }
HWND Backend::SetFocus(HWND) { return nullptr; }
void Backend::ConsoleOpen() {}
void Backend::ConsoleTitle(std::string_view) {}
ListingRun* Backend::ConsoleRunBegin(std::string_view, std::string_view) { return nullptr; }
void Backend::ConsoleRunEnd() {}
// Writes by length, not up to a NUL, after converting from the given encoding to the locale's.
void Backend::ConsoleWrite(std::string_view text, TextEncoding encoding) {
    std::string shown = ToLocaleText(text, encoding);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}
// Nothing is loaded: the id pointer itself becomes the handle, so equal pointers give equal
// cursors and a null id gives a null handle.
HCURSOR Backend::LoadCursor(HINSTANCE, LPCSTR id) {
    return reinterpret_cast<HCURSOR>(const_cast<char*>(id));
}
// Only remembers the handle, so that a caller can put the previous cursor back. The first call
// returns null.
HCURSOR Backend::SetCursor(HCURSOR cursor) {
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    return previous;
}
INT_PTR Backend::DialogBox(HINSTANCE, const DialogTemplate&, HWND, DLGPROC) { return -1; }
BOOL Backend::EndDialog(HWND, INT_PTR) { return 0; }
LRESULT Backend::SendDlgItemMessage(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
// Leaves an empty string behind, so that a caller who ignores the zero count does not read an
// uninitialised buffer. A null buffer or a max of 0 is left alone.
UINT Backend::GetDlgItemText(HWND, int, LPSTR buf, int max) {
    if (buf && max > 0) buf[0] = '\0';
    return 0;
}
BOOL Backend::SetDlgItemText(HWND, int, LPCSTR) { return 0; }
HWND Backend::GetDlgItem(HWND, int) { return nullptr; }
BOOL Backend::PostMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
BOOL Backend::GetClientRect(HWND, RECT* rect) {
    if (rect) *rect = RECT{0, 0, 0, 0};
    return 0;
}
int Backend::FillRect(HDC, const RECT*, HBRUSH) { return 0; }
// The offset keeps object 0 from becoming a null handle: 0 gives 0x100, 4 gives 0x104. These are
// mere numbers and must not be dereferenced.
HGDIOBJ Backend::GetStockObject(int object) {
    // Stock objects are fixed, distinct, non-null handles.
    return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x100 + object));
}
int Backend::SetBkMode(HDC, int) { return OPAQUE; }
BOOL Backend::GetOpenFileName(OPENFILENAME*) { return 0; }
BOOL Backend::GetSaveFileName(OPENFILENAME*) { return 0; }
// The show mode has no meaning without windows and is dropped. SpawnDetached returns 33 once the
// program runs and a code of 11 or less on failure, which fits the WinExec rule that success is
// above 31.
UINT Backend::StartProgram(const std::vector<std::string>& argv, UINT) {
    return SpawnDetached(argv);
}

// Stores the pointer without taking ownership, so the backend must outlive its installation. The
// result is never null and can be passed back to restore the earlier state; passing null selects
// the terminal backend.
Backend* SetBackend(Backend* backend) {
    Backend* previous = g_backend;
    g_backend = backend;
    return previous ? previous : &TerminalBackend();
}

Backend& CurrentBackend() { return g_backend ? *g_backend : TerminalBackend(); }

DWORD MessageBoxesShown() { return g_boxes_shown; }
DWORD MessageBoxesRetried() { return g_boxes_retried; }

// Counts the box before it is shown, and a retry only when the answer is IDRETRY. A null text
// becomes an empty one here, but a null caption is passed on, so each backend must cope with it.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    ++g_boxes_shown;
    const int answer = CurrentBackend().MessageBox(owner, text ? text : "", caption, type);
    if (answer == IDRETRY) ++g_boxes_retried;
    return answer;
}
HWND GetActiveWindow() { return CurrentBackend().GetActiveWindow(); }
HWND GetFocus() { return CurrentBackend().GetFocus(); }
HWND SetFocus(HWND wnd) { return CurrentBackend().SetFocus(wnd); }

void ConsoleOpen() { CurrentBackend().ConsoleOpen(); }
void SetConsoleTitle(LPCSTR title) { CurrentBackend().ConsoleTitle(title ? title : ""); }
// A string_view cannot be built from a null pointer, hence the empty strings.
ListingRun* ConsoleRunBegin(LPCSTR old_name, LPCSTR new_name) {
    return CurrentBackend().ConsoleRunBegin(old_name ? old_name : "", new_name ? new_name : "");
}
void ConsoleRunEnd() { CurrentBackend().ConsoleRunEnd(); }
void ConsoleWrite(std::string_view text, TextEncoding encoding) {
    CurrentBackend().ConsoleWrite(text, encoding);
}

namespace {

// Formats into a stack buffer and falls back to an exact heap buffer for longer text. Returns the
// formatted length in bytes, before any conversion by the backend, or 0 with nothing written when
// formatting fails.
int ConsoleVPrintf(TextEncoding encoding, LPCSTR fmt, std::va_list args) {
    std::va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    if (n < 0) {
        va_end(again);
        return 0;
    }
    // The count leaves out the terminating NUL: 511 bytes still fit in the 512, while 512 would
    // lose the last one and take the other branch.
    if (static_cast<std::size_t>(n) < sizeof small) {
        CurrentBackend().ConsoleWrite(std::string_view(small, static_cast<std::size_t>(n)),
                                      encoding);
    } else {
        // One byte more for the NUL that vsnprintf writes; the resize below drops it again so that
        // it is not printed.
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, again);
        big.resize(static_cast<std::size_t>(n));
        CurrentBackend().ConsoleWrite(big, encoding);
    }
    va_end(again);
    return n;
}

}  // namespace

int ConsolePrintf(LPCSTR fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    // The formatted bytes, arguments included, are taken as code page 932; text in another
    // encoding needs ConsolePrintfAs.
    int n = ConsoleVPrintf(TextEncoding::kCp932, fmt, args);
    va_end(args);
    return n;
}

int ConsolePrintfAs(TextEncoding encoding, LPCSTR fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    int n = ConsoleVPrintf(encoding, fmt, args);
    va_end(args);
    return n;
}

HCURSOR LoadCursor(HINSTANCE inst, LPCSTR id) { return CurrentBackend().LoadCursor(inst, id); }
HCURSOR SetCursor(HCURSOR cursor) { return CurrentBackend().SetCursor(cursor); }

// Resolves the template here, so a backend receives a found template and a non-null procedure.
// Otherwise the result is -1, the same as from a backend without dialogs.
INT_PTR DialogBox(HINSTANCE inst, LPCSTR tmpl, HWND owner, DLGPROC proc) {
    const DialogTemplate* t = FindDialogTemplate(tmpl);
    if (t == nullptr || proc == nullptr) return -1;
    return CurrentBackend().DialogBox(inst, *t, owner, proc);
}
BOOL EndDialog(HWND dlg, INT_PTR result) { return CurrentBackend().EndDialog(dlg, result); }
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
    return CurrentBackend().SendDlgItemMessage(dlg, id, msg, wparam, lparam);
}
UINT GetDlgItemText(HWND dlg, int id, LPSTR buf, int max) {
    return CurrentBackend().GetDlgItemText(dlg, id, buf, max);
}
BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    return CurrentBackend().SetDlgItemText(dlg, id, text ? text : "");
}
HWND GetDlgItem(HWND dlg, int id) { return CurrentBackend().GetDlgItem(dlg, id); }
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return CurrentBackend().PostMessage(wnd, msg, wparam, lparam);
}
BOOL GetClientRect(HWND wnd, RECT* rect) { return CurrentBackend().GetClientRect(wnd, rect); }
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    return CurrentBackend().FillRect(dc, rect, brush);
}
HGDIOBJ GetStockObject(int object) { return CurrentBackend().GetStockObject(object); }
int SetBkMode(HDC dc, int mode) { return CurrentBackend().SetBkMode(dc, mode); }
// The procedure serves as its own instance, which leaves FreeProcInstance nothing to release.
DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(DLGPROC) {}

BOOL GetOpenFileName(OPENFILENAME* ofn) { return ofn ? CurrentBackend().GetOpenFileName(ofn) : 0; }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return ofn ? CurrentBackend().GetSaveFileName(ofn) : 0; }

UINT WinExec(LPCSTR cmdline, UINT show) {
    auto words = SplitCommandLine(cmdline ? cmdline : "");
    if (words.empty()) return 2;  // file not found
    return CurrentBackend().StartProgram(words, show);
}

// The file is added after the splitting, so its name stays one argument whatever it contains:
// command "vi" with file "my list.txt" gives two words, not three. A null file still adds an empty
// argument.
UINT WinExecFile(LPCSTR command, LPCSTR file, UINT show) {
    auto words = SplitCommandLine(command ? command : "");
    if (words.empty()) return 2;
    words.emplace_back(file ? file : "");
    return CurrentBackend().StartProgram(words, show);
}

}  // namespace win
