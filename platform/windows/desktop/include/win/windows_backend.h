// The desktop backend on the system's own user interface: DIALOG 1 built in memory and run with
// DialogBoxIndirectParamW, the system's message boxes and file dialogs (with the hook), the cursor
// and the console text window as a window of the program.
//
// This header includes no system header, so that code compiled with the code page 932 literal
// flag may use it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/backend.h"

namespace win::windows {

class Console;

// Whether the program's standard output leads to a file or a pipe that someone reads; a program
// started from the desktop has none.
bool StandardOutputIsRead();

class WindowsBackend final : public Backend {
  public:
    explicit WindowsBackend(HINSTANCE instance);
    ~WindowsBackend() override;
    WindowsBackend(const WindowsBackend&) = delete;
    WindowsBackend& operator=(const WindowsBackend&) = delete;

    // The program's icon, for the dialog, the console window and the icon control.
    void SetApplicationIcon(const IconResource& icon);
    // Runs the message loop while the console window is open, that is until the user closes it.
    void RunWhileConsoleOpen();
    bool ConsoleIsOpen() const;
    // The console window, made (not shown) when first asked for.
    Console& ConsoleWindow();

    int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override;
    HWND GetActiveWindow() override;
    HWND GetFocus() override;
    HWND SetFocus(HWND wnd) override;

    void ConsoleOpen() override;
    void ConsoleWrite(std::string_view text, TextEncoding encoding) override;
    void ConsoleTitle(std::string_view title) override;
    ListingRun* ConsoleRunBegin(std::string_view old_name, std::string_view new_name) override;
    void ConsoleRunEnd() override;

    HCURSOR LoadCursor(HINSTANCE inst, LPCSTR id) override;
    HCURSOR SetCursor(HCURSOR cursor) override;

    INT_PTR DialogBox(HINSTANCE inst, const DialogTemplate& tmpl, HWND owner,
                      DLGPROC proc) override;
    BOOL EndDialog(HWND dlg, INT_PTR result) override;
    LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam, LPARAM lparam) override;
    UINT GetDlgItemText(HWND dlg, int id, LPSTR buf, int max) override;
    BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text) override;
    HWND GetDlgItem(HWND dlg, int id) override;
    BOOL PostMessage(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
    BOOL GetClientRect(HWND wnd, RECT* rect) override;
    int FillRect(HDC dc, const RECT* rect, HBRUSH brush) override;
    HGDIOBJ GetStockObject(int object) override;
    int SetBkMode(HDC dc, int mode) override;

    BOOL GetOpenFileName(OPENFILENAME* ofn) override;
    BOOL GetSaveFileName(OPENFILENAME* ofn) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace win::windows
