/*
 * Plays the platform's dialog manager in memory, so a dialog procedure can be driven by a test
 * without a real window. Open builds the controls from a template and sends WM_INITDIALOG; the
 * user actions then change focus, text or check state, and those that press something pass
 * WM_COMMAND to the procedure. The procedure works on the same controls through the overridden
 * platform calls, while posted messages wait in a queue that Deliver drains. Open has to run
 * first, since it sets the procedure and the handles that the other calls compare against.
 */
#include "scripted_dialog.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "win/text.h"

namespace qimtest {
namespace {

using namespace win;

// At most max bytes of text, as the host's names are bytes.
std::string Cut(std::string_view text, std::size_t max) { return std::string(text.substr(0, max)); }

// Handles are made-up numbers that this code only compares and never dereferences.
HWND MakeHandle(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }

}  // namespace

// The dialog handle and the cleared ended flag are set before the procedure runs, because the
// procedure may call back into this object, or even end the dialog, during WM_INITDIALOG.
INT_PTR ScriptedDialog::Open(const DialogTemplate& tmpl, DLGPROC proc) {
    dialog_ = MakeHandle(0x50);
    active_window = dialog_;
    proc_ = proc;
    ended_ = false;
    focus_ = nullptr;
    controls_.clear();
    for (int i = 0; i < tmpl.count; ++i) {
        const DialogItem& item = tmpl.items[i];
        Control c;
        c.id = item.id;
        c.kind = item.kind;
        c.style = item.style;
        // The control at index 2 gets 0x102, which differs from the dialog's 0x50 and is small
        // enough to survive Command's cast to a WORD.
        c.handle = MakeHandle(0x100 + static_cast<std::uintptr_t>(i));
        c.text = item.text ? item.text : "";
        controls_.push_back(c);
    }
    HWND first = nullptr;
    for (const auto& c : controls_) {
        if (c.style & WS_TABSTOP) {
            first = c.handle;
            break;
        }
    }
    INT_PTR answer = proc_(dialog_, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    // A nonzero answer asks for the default focus, but a focus the procedure set itself during
    // initialisation is kept.
    if (answer != 0 && focus_ == nullptr) focus_ = first;
    Deliver();
    return answer;
}

// The pointer refers into controls_, so it holds only until the next Open rebuilds the list.
ScriptedDialog::Control* ScriptedDialog::Find(int id) {
    for (auto& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

ScriptedDialog::Control* ScriptedDialog::Find(HWND wnd) {
    for (auto& c : controls_)
        if (c.handle == wnd) return &c;
    return nullptr;
}

const ScriptedDialog::Control& ScriptedDialog::Item(int id) const {
    for (const auto& c : controls_)
        if (c.id == id) return c;
    throw std::out_of_range("no control " + std::to_string(id));
}

std::string ScriptedDialog::TextUtf8(int id) const { return ShownName(Item(id).text); }

// Gives 0 when nothing has the focus or when the dialog itself has it.
int ScriptedDialog::FocusedId() const {
    for (const auto& c : controls_)
        if (c.handle == focus_) return c.id;
    return 0;
}

// The id travels in wparam, and lparam packs the control's handle in the low word with the
// notification code in the high word. An id without a control is still sent, with a null handle,
// so IDCANCEL works in a dialog that has no such button.
void ScriptedDialog::Command(int id, WORD code) {
    if (ended_) {
        ADD_FAILURE() << "the dialog has ended";
        return;
    }
    Control* c = Find(id);
    proc_(dialog_, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)),
          MAKELONG(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(c ? c->handle : nullptr)),
                   code));
    Deliver();
}

// Posted messages arrive once the command that posted them has returned, as the platform's
// message loop delivers them.
void ScriptedDialog::Deliver() {
    while (!posted_.empty() && !ended_) {
        Posted p = posted_.front();
        // Taken off the queue before the call, since the procedure may post more messages and
        // Command below re-enters this function.
        posted_.pop_front();
        // A nonzero return means the procedure handled the message, so the default action below is
        // skipped.
        if (proc_(dialog_, p.msg, p.wparam, p.lparam) != 0) continue;
        if (p.msg == WM_NEXTDLGCTL) {
            // With lparam set, wparam is the handle to focus; otherwise it gives the direction,
            // zero for forward.
            if (p.lparam != 0) {
                if (Control* c = Find(reinterpret_cast<HWND>(p.wparam))) focus_ = c->handle;
                continue;
            }
            std::vector<Control*> stops;
            for (auto& c : controls_)
                if (c.style & WS_TABSTOP) stops.push_back(&c);
            int at = -1;
            for (std::size_t i = 0; i < stops.size(); ++i)
                if (stops[i]->handle == focus_) at = static_cast<int>(i);
            int n = static_cast<int>(stops.size());
            // The move wraps round: with three stops, forward from 2 gives 3 % 3 = 0 and backward
            // from 0 gives 2 % 3 = 2. A focus that is on no stop goes to the first one.
            int next = at < 0 ? 0 : (p.wparam == 0 ? (at + 1) % n : (at + n - 1) % n);
            focus_ = stops[static_cast<std::size_t>(next)]->handle;
        } else if (p.msg == WM_CLOSE) {
            Command(IDCANCEL, BN_CLICKED);
        }
    }
}

// Replaces the whole text and sends the procedure no notification. A limit of 0 means unlimited.
void ScriptedDialog::Type(int id, std::string_view text) {
    Control* c = Find(id);
    if (c == nullptr) throw std::out_of_range("no control " + std::to_string(id));
    focus_ = c->handle;
    // Typing stops at the field's limit.
    c->text = c->limit > 0 ? Cut(text, static_cast<std::size_t>(c->limit)) : std::string(text);
}

// The check state flips before the command goes out, so a procedure that asks with BM_GETCHECK
// sees the new state.
void ScriptedDialog::Click(int id) {
    Control* c = Find(id);
    if (c == nullptr) throw std::out_of_range("no control " + std::to_string(id));
    focus_ = c->handle;
    // Only an automatic check box changes its state by itself.
    if (c->kind == ControlKind::CheckBox && (c->style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
        c->check = !c->check;
    Command(id, BN_CLICKED);
}

// Enter presses the focused push button, and from any other control it sends IDOK.
void ScriptedDialog::PressEnter() {
    Control* c = Find(focus_);
    if (c && c->kind == ControlKind::PushButton) return Command(c->id, BN_CLICKED);
    Command(IDOK, BN_CLICKED);
}

void ScriptedDialog::PressEscape() { Command(IDCANCEL, BN_CLICKED); }

void ScriptedDialog::CloseFromSystemMenu() {
    // Goes through the queue so that the procedure sees WM_CLOSE first; only if it returns 0 does
    // Deliver turn the message into IDCANCEL.
    posted_.push_back({WM_CLOSE, 0, 0});
    Deliver();
}

void ScriptedDialog::FocusOn(int id) {
    Control* c = Find(id);
    if (c == nullptr) throw std::out_of_range("no control " + std::to_string(id));
    focus_ = c->handle;
}

HWND ScriptedDialog::GetFocus() { return dialog_ ? focus_ : ScopedScriptedBackend::GetFocus(); }

HWND ScriptedDialog::SetFocus(HWND wnd) {
    HWND previous = focus_;
    if (Find(wnd) != nullptr || wnd == dialog_) focus_ = wnd;
    return previous;
}

HCURSOR ScriptedDialog::SetCursor(HCURSOR cursor) {
    cursors.push_back(cursor);
    return ScopedScriptedBackend::SetCursor(cursor);
}

// The callback plays the user and has to end the dialog before it returns, or the test fails and
// the result is -1.
INT_PTR ScriptedDialog::DialogBox(HINSTANCE, const DialogTemplate& tmpl, HWND, DLGPROC proc) {
    Open(tmpl, proc);
    if (on_dialog) on_dialog(*this);
    if (!ended_) {
        ADD_FAILURE() << "the dialog was left open";
        return -1;
    }
    return result_;
}

// Only marks the end: the procedure runs on to its return, after which Deliver stops and Command
// refuses further input.
BOOL ScriptedDialog::EndDialog(HWND dlg, INT_PTR result) {
    if (dlg != dialog_) return 0;
    ended_ = true;
    result_ = result;
    return 1;
}

LRESULT ScriptedDialog::SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam,
                                           LPARAM lparam) {
    Control* c = dlg == dialog_ ? Find(id) : nullptr;
    if (c == nullptr) return 0;
    auto text = [lparam] { return std::string(lparam ? reinterpret_cast<LPCSTR>(lparam) : ""); };
    // Signed, so that an index of -1 is seen as negative in the cases below.
    auto index = static_cast<std::intptr_t>(wparam);
    switch (msg) {
        case WM_SETTEXT:
            c->text = text();
            return 1;
        case BM_GETCHECK:
            return c->check;
        case BM_SETCHECK:
            c->check = wparam != 0;
            return 0;
        case EM_LIMITTEXT:
        case CB_LIMITTEXT:
            c->limit = static_cast<int>(wparam);
            return 1;
        case CB_ADDSTRING:
            c->items.push_back(text());
            return static_cast<LRESULT>(c->items.size() - 1);
        case CB_INSERTSTRING:
            // A negative index appends, as does one equal to the item count; anything larger is an
            // error.
            if (index < 0) index = static_cast<std::intptr_t>(c->items.size());
            if (index > static_cast<std::intptr_t>(c->items.size())) return CB_ERR;
            c->items.insert(c->items.begin() + index, text());
            return index;
        case CB_DELETESTRING:
            if (index < 0 || index >= static_cast<std::intptr_t>(c->items.size())) return CB_ERR;
            c->items.erase(c->items.begin() + index);
            return static_cast<LRESULT>(c->items.size());
        case CB_GETCOUNT:
            return static_cast<LRESULT>(c->items.size());
        default:
            return 0;
    }
}

// The size max includes the terminator: with max 5, "abcdefg" is stored as "abcd" and 4 is
// returned. A missing control yields an empty string.
UINT ScriptedDialog::GetDlgItemText(HWND dlg, int id, LPSTR buf, int max) {
    Control* c = dlg == dialog_ ? Find(id) : nullptr;
    if (buf == nullptr || max <= 0) return 0;
    std::string text = c ? Cut(c->text, static_cast<std::size_t>(max - 1)) : std::string();
    text.copy(buf, text.size());
    buf[text.size()] = '\0';
    return static_cast<UINT>(text.size());
}

BOOL ScriptedDialog::SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    Control* c = dlg == dialog_ ? Find(id) : nullptr;
    if (c == nullptr) return 0;
    c->text = text ? text : "";
    return 1;
}

HWND ScriptedDialog::GetDlgItem(HWND dlg, int id) {
    Control* c = dlg == dialog_ ? Find(id) : nullptr;
    return c ? c->handle : nullptr;
}

// Only queues the message, so the procedure is never re-entered from its own post.
BOOL ScriptedDialog::PostMessage(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (wnd != dialog_) return 0;
    posted_.push_back({msg, wparam, lparam});
    return 1;
}

BOOL ScriptedDialog::GetClientRect(HWND, RECT* rect) {
    *rect = kClientRect;
    return 1;
}

int ScriptedDialog::FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    fills.push_back({dc, *rect, brush});
    return 1;
}

int ScriptedDialog::SetBkMode(HDC dc, int mode) {
    bk_modes.emplace_back(dc, mode);
    return OPAQUE;
}

BOOL ScriptedDialog::FileDialog(OPENFILENAME* ofn, bool save) {
    FileDialogCall call;
    call.save = save;
    call.struct_size = ofn->lStructSize;
    call.owner = ofn->hwndOwner;
    // The filter is a run of description and pattern pairs, each string ending in a zero byte, and
    // an empty description ends the list.
    for (LPCSTR p = ofn->lpstrFilter; p && *p;) {
        std::string description(p);
        p += description.size() + 1;
        std::string pattern(p);
        p += pattern.size() + 1;
        call.filters.emplace_back(description, pattern);
    }
    call.filter_index = ofn->nFilterIndex;
    call.file = ofn->lpstrFile ? ofn->lpstrFile : "";
    call.max_file = ofn->nMaxFile;
    if (ofn->lpstrInitialDir) call.initial_dir = ofn->lpstrInitialDir;
    if (ofn->lpstrTitle) call.title = ofn->lpstrTitle;
    call.flags = ofn->Flags;
    call.hook = ofn->lpfnHook;
    // Recorded before an answer is chosen, so cancelled calls are listed too.
    file_calls.push_back(call);
    // No scripted answer, or an empty optional, counts as the user cancelling.
    if (file_answers.empty()) return 0;
    std::optional<std::string> answer = file_answers.front();
    file_answers.pop_front();
    // The terminator must fit as well: a name of 7 bytes needs nMaxFile of at least 8. A name that
    // is too long is used up all the same.
    if (!answer || answer->size() + 1 > ofn->nMaxFile) return 0;
    answer->copy(ofn->lpstrFile, answer->size());
    ofn->lpstrFile[answer->size()] = '\0';
    return 1;
}

BOOL ScriptedDialog::GetOpenFileName(OPENFILENAME* ofn) { return FileDialog(ofn, false); }
BOOL ScriptedDialog::GetSaveFileName(OPENFILENAME* ofn) { return FileDialog(ofn, true); }

}  // namespace qimtest
