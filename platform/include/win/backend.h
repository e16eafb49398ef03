// The one process-wide backend behind the platform layer: the user interface.
//
// The core (memory, files, profile strings, strings) runs on the host, through the Env
// (win/env.h), where tests inject faults; everything that needs a user interface goes through the
// backend. The terminal backend is installed from the start; a program or test installs another
// with SetBackend. Every virtual has a sound default, so a backend overrides only what it
// provides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/dialog.h"
#include "win/listing.h"
#include "win/text.h"
#include "win/types.h"

namespace win {

class Backend {
  public:
    virtual ~Backend();

    // Message boxes and focus. A null caption shows the platform's default caption.
    virtual int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) = 0;
    virtual HWND GetActiveWindow();
    virtual HWND GetFocus();
    virtual HWND SetFocus(HWND wnd);

    // Console text window. Each piece of text comes with the encoding it is shown in: a listing
    // line is in the encoding of its file.
    // The default writes to standard output in the locale's character set.
    virtual void ConsoleOpen();
    virtual void ConsoleWrite(std::string_view text, TextEncoding encoding);
    // The window's title, in the name form. The default has no title to set.
    virtual void ConsoleTitle(std::string_view title);
    // A console that shows each run from its lines (colours, changed characters, side by side)
    // gives the report a run to fill, which it owns; the default shows text alone and gives none,
    // and then the report builds nothing. The report adds each listed line to the run right when
    // it writes that line's console bytes with ConsoleWrite (which still come, unchanged), and
    // ends the run before the closing rule.
    virtual ListingRun* ConsoleRunBegin(std::string_view old_name, std::string_view new_name);
    virtual void ConsoleRunEnd();

    // Cursor.
    virtual HCURSOR LoadCursor(HINSTANCE inst, LPCSTR id);
    virtual HCURSOR SetCursor(HCURSOR cursor);

    // Dialog manager. The defaults fail: a backend without dialogs cannot run one.
    virtual INT_PTR DialogBox(HINSTANCE inst, const DialogTemplate& tmpl, HWND owner, DLGPROC proc);
    virtual BOOL EndDialog(HWND dlg, INT_PTR result);
    virtual LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam, LPARAM lparam);
    virtual UINT GetDlgItemText(HWND dlg, int id, LPSTR buf, int max);
    virtual BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text);
    virtual HWND GetDlgItem(HWND dlg, int id);
    virtual BOOL PostMessage(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);
    virtual BOOL GetClientRect(HWND wnd, RECT* rect);
    virtual int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
    virtual HGDIOBJ GetStockObject(int object);
    virtual int SetBkMode(HDC dc, int mode);

    // Common file dialogs; the defaults report a cancel.
    virtual BOOL GetOpenFileName(OPENFILENAME* ofn);
    virtual BOOL GetSaveFileName(OPENFILENAME* ofn);

    // Program start: argv[0] is the program; the words are in the name form.
    // The default spawns it on the host without a shell.
    virtual UINT StartProgram(const std::vector<std::string>& argv, UINT show);
};

// Installs backend (not owned; it must outlive its use) and returns the one it replaces.
// nullptr reinstalls the terminal backend.
Backend* SetBackend(Backend* backend);
Backend& CurrentBackend();
// The terminal backend, which is current until another is installed.
Backend& TerminalBackend();

// Installs a backend for the scope and puts the one it replaced back at its end.
class ScopedBackend {
  public:
    explicit ScopedBackend(Backend* backend) : previous_(SetBackend(backend)) {}
    ~ScopedBackend() { SetBackend(previous_); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

  private:
    Backend* previous_;
};

// Spawns argv on the host without a shell, not waiting for it. Above 31 on success.
UINT SpawnDetached(const std::vector<std::string>& argv);
// Splits a command line at blanks (spaces and tabs) into words; a first word in double quotes is
// one word without them, blanks and all. No other quoting, no expansion.
std::vector<std::string> SplitCommandLine(std::string_view cmdline);

}  // namespace win
