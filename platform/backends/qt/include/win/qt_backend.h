// The desktop backend on Qt Widgets: the dialog manager, message boxes, the common file dialogs,
// the cursor and the console text window.
//
// This header includes no Qt, so that code compiled with the code page 932 literal flag may use
// it. Window handles are small numbers the backend makes up; a control's handle fits the low word
// of a WM_COMMAND or WM_CTLCOLOR lParam.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "win/backend.h"

class QWidget;

namespace win::qt {

class QtBackend final : public Backend {
  public:
    // Uses the running QApplication, or makes one from argc and argv when there is none; argc and
    // argv must outlive the backend. When the window system cannot be reached, the program ends
    // with status 1 after one line on standard error.
    QtBackend(int& argc, char** argv);
    // Why no window can be opened (the environment names no display), or nullopt when one may be.
    // Needs no window system, so a program can ask before it makes a backend.
    static std::optional<std::string> MissingDisplay();
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    // The program's icon, for every window it opens.
    void SetApplicationIcon(const IconResource& icon);
    // Runs the event loop while the console window is open, that is until the user closes it.
    void RunWhileConsoleOpen();
    bool ConsoleIsOpen() const;

    // The widget behind a handle and the handle of a widget (made up on first use), or null.
    QWidget* WidgetOf(HWND wnd) const;
    HWND HandleOf(QWidget* widget);
    QWidget* ConsoleWidget() const;
    // Pixels of the dialog units of the dialog font: x and y scaled by its base units.
    int DialogUnitsToPixelsX(int x) const;
    int DialogUnitsToPixelsY(int y) const;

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

}  // namespace win::qt
