// A dialog manager for tests: the dialog's controls are held in memory, user actions are method
// calls, and the file dialogs answer from a queue. Everything else is the scripted backend.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/scripted.h"

namespace qimtest {

// What a file dialog was asked to show.
struct FileDialogCall {
    bool save = false;
    win::DWORD struct_size = 0;
    win::HWND owner = nullptr;
    std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
    win::DWORD filter_index = 0;
    std::string file;  // the name buffer's text when the dialog opened
    win::DWORD max_file = 0;
    std::optional<std::string> initial_dir;  // nullopt for a null pointer
    std::optional<std::string> title;
    win::DWORD flags = 0;
    win::LPOFNHOOKPROC hook = nullptr;
};

class ScriptedDialog : public win::scripted::ScopedScriptedBackend {
  public:
    struct Control {
        int id = 0;
        win::ControlKind kind = win::ControlKind::StaticText;
        win::DWORD style = 0;
        win::HWND handle = nullptr;
        std::string text;
        std::vector<std::string> items;
        int check = 0;
        int limit = 0;
    };

    // Builds the dialog from the template and sends WM_INITDIALOG; returns the procedure's answer.
    win::INT_PTR Open(const win::DialogTemplate& tmpl, win::DLGPROC proc);
    win::HWND Handle() const { return dialog_; }
    bool Ended() const { return ended_; }
    win::INT_PTR Result() const { return result_; }

    // What the user does. Each action returns after the messages it caused have been handled.
    void Type(int id, std::string_view text);  // the user replaces the field's text
    void Click(int id);
    void PressEnter();
    void PressEscape();
    void CloseFromSystemMenu();
    void FocusOn(int id);

    const Control& Item(int id) const;
    int FocusedId() const;  // 0 when no control has the focus
    std::string TextUtf8(int id) const;

    // File dialogs: each takes the next answer, a chosen name or nullopt for a
    // cancel; with none queued the dialog is cancelled.
    std::deque<std::optional<std::string>> file_answers;
    std::vector<FileDialogCall> file_calls;
    // Every cursor set, in order.
    std::vector<win::HCURSOR> cursors;
    // Drawing calls seen.
    struct Fill {
        win::HDC dc;
        win::RECT rect;
        win::HBRUSH brush;
    };
    std::vector<Fill> fills;
    std::vector<std::pair<win::HDC, int>> bk_modes;
    // Runs while DialogBox holds the dialog open, as the user would.
    std::function<void(ScriptedDialog&)> on_dialog;

    // ---- overrides ------------------------------------------------------------------------------
    win::HWND GetFocus() override;
    win::HWND SetFocus(win::HWND wnd) override;
    win::HCURSOR SetCursor(win::HCURSOR cursor) override;
    win::INT_PTR DialogBox(win::HINSTANCE inst, const win::DialogTemplate& tmpl, win::HWND owner,
                           win::DLGPROC proc) override;
    win::BOOL EndDialog(win::HWND dlg, win::INT_PTR result) override;
    win::LRESULT SendDlgItemMessage(win::HWND dlg, int id, win::UINT msg, win::WPARAM wparam,
                                    win::LPARAM lparam) override;
    win::UINT GetDlgItemText(win::HWND dlg, int id, win::LPSTR buf, int max) override;
    win::BOOL SetDlgItemText(win::HWND dlg, int id, win::LPCSTR text) override;
    win::HWND GetDlgItem(win::HWND dlg, int id) override;
    win::BOOL PostMessage(win::HWND wnd, win::UINT msg, win::WPARAM wparam,
                          win::LPARAM lparam) override;
    win::BOOL GetClientRect(win::HWND wnd, win::RECT* rect) override;
    int FillRect(win::HDC dc, const win::RECT* rect, win::HBRUSH brush) override;
    int SetBkMode(win::HDC dc, int mode) override;
    win::BOOL GetOpenFileName(win::OPENFILENAME* ofn) override;
    win::BOOL GetSaveFileName(win::OPENFILENAME* ofn) override;

    static constexpr win::RECT kClientRect{0, 0, 508, 316};

  private:
    Control* Find(int id);
    Control* Find(win::HWND wnd);
    void Command(int id, win::WORD code);
    void Deliver();
    win::BOOL FileDialog(win::OPENFILENAME* ofn, bool save);

    win::HWND dialog_ = nullptr;
    win::DLGPROC proc_ = nullptr;
    std::vector<Control> controls_;
    win::HWND focus_ = nullptr;
    bool ended_ = false;
    win::INT_PTR result_ = 0;
    struct Posted {
        win::UINT msg;
        win::WPARAM wparam;
        win::LPARAM lparam;
    };
    std::deque<Posted> posted_;
};

}  // namespace qimtest
