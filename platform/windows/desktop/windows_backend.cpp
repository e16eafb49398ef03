// The desktop backend on the system's own user interface.
//
// The layer's headers come first; <windows.h> after them defines the same names as macros, so the
// few that are also names of this backend's functions are undefined again, and the system's wide
// functions are called by their W names. Texts are converted at this edge: code page 932 to
// UTF-16 and back, whatever the system's code page is.
#include "win/windows_backend.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "faces.h"
#include "win/text.h"
#include "win/win.h"
#include "win/windows_console.h"
#include "windows_text.h"

// The system's headers come last, <windows.h> before the others.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
// clang-format on

#undef MessageBox
#undef LoadCursor
#undef DialogBox
#undef SendDlgItemMessage
#undef GetDlgItemText
#undef SetDlgItemText
#undef PostMessage
#undef GetOpenFileName
#undef GetSaveFileName

namespace win::windows {
namespace {

// The 16-bit message the program answers for every WM_CTLCOLOR* of the system.
constexpr UINT kCtlColor16 = 0x0019;
constexpr UINT kWmCommand = 0x0111;

// lParam of the program's 16-bit form: a low and a high word.
LPARAM Long16(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>(lo) |
                               (static_cast<std::uint32_t>(hi) << 16));
}

::HWND Sys(win::HWND h) { return reinterpret_cast<::HWND>(h); }
win::HWND Ours(::HWND h) { return reinterpret_cast<win::HWND>(h); }

// The program's texts are UTF-8 (see win.h); the system's are UTF-16.
std::wstring Wide(LPCSTR text) { return Utf8ToWide(text ? text : ""); }

// Copies text into buf of max bytes as UTF-8, cut before a character that does not fit whole;
// the number of bytes copied.
UINT CopyOut(const std::wstring& text, LPSTR buf, int max) {
    if (buf == nullptr || max <= 0) return 0;
    std::string bytes = WideToUtf8(text);
    std::size_t cut = std::min(bytes.size(), static_cast<std::size_t>(max - 1));
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    if (cut < bytes.size())
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    std::memcpy(buf, bytes.data(), cut);
    buf[cut] = '\0';
    return static_cast<UINT>(cut);
}

std::wstring WindowText(::HWND wnd) {
    int n = ::GetWindowTextLengthW(wnd);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    n = ::GetWindowTextW(wnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

// The type of a WM_CTLCOLOR* message, as the 16-bit message's high word names it; -1 for another.
int CtlColorType(UINT msg) {
    if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)
        return static_cast<int>(msg - WM_CTLCOLORMSGBOX);
    return -1;
}

// A procedure of the program (dialog procedure or file dialog hook) behind a system window: the
// system's messages in the form the program answers (WM_CTLCOLOR, WM_COMMAND with the
// notification in the high word of lParam).
template <typename Result>
INT_PTR Forward(Result (*proc)(win::HWND, UINT, WPARAM, LPARAM), ::HWND wnd, UINT msg, WPARAM wp,
                LPARAM lp) {
    int type = CtlColorType(msg);
    if (type >= 0) {
        auto child =
            static_cast<WORD>(reinterpret_cast<std::uintptr_t>(reinterpret_cast<::HWND>(lp)));
        // A brush handle comes back; the hook's is 32 bits wide, as the system's GDI handles are.
        auto brush = static_cast<INT_PTR>(
            proc(Ours(wnd), kCtlColor16, wp, Long16(child, static_cast<WORD>(type))));
        if constexpr (sizeof(Result) < sizeof(INT_PTR))
            brush = static_cast<INT_PTR>(static_cast<std::int32_t>(brush));
        return brush;
    }
    if (msg == kWmCommand) {
        auto child =
            static_cast<WORD>(reinterpret_cast<std::uintptr_t>(reinterpret_cast<::HWND>(lp)));
        return static_cast<INT_PTR>(proc(Ours(wnd), msg, LOWORD(wp), Long16(child, HIWORD(wp))));
    }
    INT_PTR r = static_cast<INT_PTR>(proc(Ours(wnd), msg, wp, lp));
    if (msg == WM_ERASEBKGND && r) {
        ::SetWindowLongPtrW(wnd, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    return r;
}

struct DialogContext {
    win::DLGPROC proc;
    ::HICON icon;
    ::HICON small_icon;
    std::vector<::HWND>* running;  // the dialogs on the screen, the newest last
};

// Several copies of the program may run, each with its own dialog at the template's place. A
// dialog that would open over another program's dialog of the same title moves down and to the
// right by a caption's height, as the system cascades windows, and starts again at the top left
// of the work area when it would leave it.
void CascadeFromOtherDialogs(::HWND dlg) {
    struct Search {
        ::HWND dlg;
        std::wstring title;
        ::POINT at;
        int close_by;
        bool taken;
    };
    ::RECT rect;
    ::GetWindowRect(dlg, &rect);
    const int step = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYSIZEFRAME) +
                     ::GetSystemMetrics(SM_CXPADDEDBORDER);
    ::MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(dlg, MONITOR_DEFAULTTONEAREST), &monitor);
    const ::RECT work = monitor.rcWork;
    Search search{dlg, WindowText(dlg), {rect.left, rect.top}, std::max(1, step / 2), false};
    for (int tries = 0; tries < 64; ++tries) {
        search.taken = false;
        ::EnumWindows(
            [](::HWND other, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                wchar_t kind[16];
                if (other == s->dlg || !::IsWindowVisible(other) ||
                    ::GetClassNameW(other, kind, 16) == 0 || std::wcscmp(kind, L"#32770") != 0 ||
                    WindowText(other) != s->title)
                    return TRUE;
                ::RECT r;
                ::GetWindowRect(other, &r);
                s->taken = std::abs(r.left - s->at.x) < s->close_by &&
                           std::abs(r.top - s->at.y) < s->close_by;
                return !s->taken;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!search.taken) break;
        search.at.x += step;
        search.at.y += step;
        if (search.at.x + (rect.right - rect.left) > work.right ||
            search.at.y + (rect.bottom - rect.top) > work.bottom)
            search.at = {work.left, work.top};
    }
    if (search.at.x != rect.left || search.at.y != rect.top)
        ::SetWindowPos(dlg, nullptr, search.at.x, search.at.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK DialogBridge(::HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* ctx = reinterpret_cast<DialogContext*>(lp);
        ::SetWindowLongPtrW(wnd, DWLP_USER, lp);
        ctx->running->push_back(wnd);
        CascadeFromOtherDialogs(wnd);
        if (ctx->icon) {
            ::SendMessageW(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ctx->icon));
            ::SendMessageW(wnd, WM_SETICON, ICON_SMALL,
                           reinterpret_cast<LPARAM>(ctx->small_icon ? ctx->small_icon : ctx->icon));
            for (::HWND c = ::GetWindow(wnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                if ((::GetWindowLongW(c, GWL_STYLE) & 0x1F) == SS_ICON)
                    ::SendMessageW(c, STM_SETICON, reinterpret_cast<WPARAM>(ctx->icon), 0);
            }
        }
        return ctx->proc(Ours(wnd), msg, wp, 0);
    }
    auto* ctx = reinterpret_cast<DialogContext*>(::GetWindowLongPtrW(wnd, DWLP_USER));
    if (ctx == nullptr) return FALSE;
    return Forward(ctx->proc, wnd, msg, wp, lp);
}

// ---- the dialog template in memory --------------------------------------------------------------

class TemplateWriter {
  public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(static_cast<WORD>(d & 0xFFFF));
        Word(static_cast<WORD>(d >> 16));
    }
    void Text(const std::wstring& s) {
        for (wchar_t c : s) Word(static_cast<WORD>(c));
        Word(0);
    }
    void Align() {
        if (words_.size() % 2) Word(0);
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    std::vector<WORD> words_;
};

WORD ClassAtom(win::ControlKind kind) {
    switch (kind) {
        case win::ControlKind::ComboBox:
            return 0x0085;
        case win::ControlKind::Edit:
            return 0x0081;
        case win::ControlKind::StaticText:
        case win::ControlKind::Icon:
            return 0x0082;
        default:
            return 0x0080;  // buttons and check boxes
    }
}

// A place and size in dialog units, as the dialog and each of its items give theirs.
void WriteBox(TemplateWriter& w, int x, int y, int cx, int cy) {
    for (int v : {x, y, cx, cy}) w.Word(static_cast<WORD>(v));
}

void WriteTemplate(const win::DialogTemplate& t, TemplateWriter& w) {
    w.Dword(t.style | DS_SETFONT);
    w.Dword(0);
    w.Word(static_cast<WORD>(t.count));
    WriteBox(w, t.x, t.y, t.cx, t.cy);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(Wide(t.caption));
    w.Word(9);  // points
    w.Text(DialogFace());
    for (int i = 0; i < t.count; ++i) {
        const win::DialogItem& item = t.items[i];
        w.Align();
        w.Dword(item.style);
        w.Dword(0);
        WriteBox(w, item.x, item.y, item.cx, item.cy);
        w.Word(static_cast<WORD>(item.id));
        w.Word(0xFFFF);
        w.Word(ClassAtom(item.kind));
        // An icon control gets its icon at WM_INITDIALOG; its text would name a resource.
        w.Text(item.kind == win::ControlKind::Icon ? std::wstring() : Wide(item.text));
        w.Word(0);  // no creation data
    }
}

// ---- an icon from the program's icon resource ---------------------------------------------------

::HICON MakeIcon(const win::IconResource& icon) {
    std::vector<std::uint32_t> colour(static_cast<std::size_t>(icon.width * icon.height));
    std::vector<BYTE> mask(static_cast<std::size_t>(((icon.width + 15) / 16) * 2 * icon.height), 0);
    int stride = ((icon.width + 15) / 16) * 2;
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            std::uint8_t index = icon.pixels[y * icon.width + x];
            std::uint32_t argb = index == 0xFF ? 0 : icon.palette[index];
            colour[static_cast<std::size_t>(y * icon.width + x)] = argb;
            if (index == 0xFF)
                mask[static_cast<std::size_t>(y * stride + x / 8)] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    BITMAPV5HEADER bh{};
    bh.bV5Size = sizeof bh;
    bh.bV5Width = icon.width;
    bh.bV5Height = -icon.height;
    bh.bV5Planes = 1;
    bh.bV5BitCount = 32;
    bh.bV5Compression = BI_BITFIELDS;
    bh.bV5RedMask = 0x00FF0000;
    bh.bV5GreenMask = 0x0000FF00;
    bh.bV5BlueMask = 0x000000FF;
    bh.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    ::HDC dc = ::GetDC(nullptr);
    ::HBITMAP colour_bitmap = ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bh),
                                                 DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, dc);
    if (colour_bitmap == nullptr) return nullptr;
    std::memcpy(bits, colour.data(), colour.size() * 4);
    ::HBITMAP mask_bitmap = ::CreateBitmap(icon.width, icon.height, 1, 1, mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour_bitmap;
    info.hbmMask = mask_bitmap;
    ::HICON result = ::CreateIconIndirect(&info);
    ::DeleteObject(colour_bitmap);
    ::DeleteObject(mask_bitmap);
    return result;
}

// ---- the file dialogs ---------------------------------------------------------------------------

struct HookContext {
    win::LPOFNHOOKPROC hook;
    win::OPENFILENAME* ours;
};

// The Explorer-style file dialog gives the hook a child dialog of its own, inside the dialog that
// holds the system's controls. That dialog's background and its controls' colour messages go to
// the hook as well, so that the whole file dialog has the hook's look.
LRESULT CALLBACK FileDialogFrameProc(::HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                     DWORD_PTR data) {
    auto* ctx = reinterpret_cast<HookContext*>(data);
    if (msg == WM_ERASEBKGND && ctx->hook(Ours(wnd), msg, wp, lp)) return 1;
    if (CtlColorType(msg) >= 0) {
        if (INT_PTR brush = Forward(ctx->hook, wnd, msg, wp, lp)) return brush;
    }
    if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(wnd, FileDialogFrameProc, id);
    return ::DefSubclassProc(wnd, msg, wp, lp);
}

UINT_PTR CALLBACK HookBridge(::HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* sys = reinterpret_cast<OPENFILENAMEW*>(lp);
        auto* ctx = reinterpret_cast<HookContext*>(sys->lCustData);
        ::SetPropW(wnd, L"QimHook", ctx);
        if (::HWND frame = ::GetParent(wnd))
            ::SetWindowSubclass(frame, FileDialogFrameProc, 1, reinterpret_cast<DWORD_PTR>(ctx));
        return ctx->hook(Ours(wnd), msg, wp, reinterpret_cast<LPARAM>(ctx->ours));
    }
    auto* ctx = static_cast<HookContext*>(::GetPropW(wnd, L"QimHook"));
    if (ctx == nullptr) return 0;
    if (msg == WM_DESTROY) ::RemovePropW(wnd, L"QimHook");
    return static_cast<UINT_PTR>(Forward(ctx->hook, wnd, msg, wp, lp));
}

// Pairs of NUL-terminated strings ended by an empty one.
std::wstring WideFilter(LPCSTR filter) {
    std::wstring out;
    if (filter == nullptr) return out;
    for (const char* p = filter; *p; p += std::strlen(p) + 1) {
        out += Wide(p);
        out += L'\0';
    }
    out += L'\0';
    return out;
}

BOOL RunFileDialog(win::OPENFILENAME* ofn, bool save) {
    std::wstring filter = WideFilter(ofn->lpstrFilter);
    std::wstring title = Wide(ofn->lpstrTitle), dir = Wide(ofn->lpstrInitialDir),
                 ext = Wide(ofn->lpstrDefExt);
    // Room for the longest name the system takes, so that no pick fails for the buffer's size.
    std::vector<wchar_t> file(std::max<DWORD>(ofn->nMaxFile, 32768) + 1, L'\0');
    std::wstring initial = Wide(ofn->lpstrFile);
    std::wcsncpy(file.data(), initial.c_str(), file.size() - 1);
    HookContext ctx{ofn->lpfnHook, ofn};
    OPENFILENAMEW sys{};
    sys.lStructSize = sizeof sys;
    sys.hwndOwner = Sys(ofn->hwndOwner);
    sys.hInstance = reinterpret_cast<::HINSTANCE>(ofn->hInstance);
    sys.lpstrFilter = ofn->lpstrFilter ? filter.c_str() : nullptr;
    sys.nFilterIndex = ofn->nFilterIndex;
    sys.lpstrFile = file.data();
    sys.nMaxFile = static_cast<DWORD>(file.size());
    sys.lpstrInitialDir = ofn->lpstrInitialDir ? dir.c_str() : nullptr;
    sys.lpstrTitle = ofn->lpstrTitle ? title.c_str() : nullptr;
    sys.lpstrDefExt = ofn->lpstrDefExt ? ext.c_str() : nullptr;
    // The Explorer-style dialog, with long names and the places bar (the full record's size, no
    // OFN_EX_NOPLACESBAR); with a hook the system keeps to this style rather than its newest.
    sys.Flags = (ofn->Flags & ~static_cast<::DWORD>(OFN_ENABLETEMPLATE)) | OFN_EXPLORER;
    if (ofn->lpfnHook) {
        sys.lpfnHook = HookBridge;
        sys.lCustData = reinterpret_cast<LPARAM>(&ctx);
    } else {
        sys.Flags &= ~static_cast<::DWORD>(OFN_ENABLEHOOK);
    }
    BOOL ok = save ? ::GetSaveFileNameW(&sys) : ::GetOpenFileNameW(&sys);
    ofn->nFilterIndex = sys.nFilterIndex;
    if (!ok) return 0;
    std::wstring chosen(file.data());
    if (ofn->lpstrFile && ofn->nMaxFile > 0) {
        std::string bytes = WideToUtf8(chosen);
        if (bytes.empty()) return 0;
        // A name longer than the caller's buffer comes back as much of it as fits, cut before a
        // character: still longer than any name the caller takes, it is refused there with the
        // box a typed one gets, instead of the pick being lost without a word.
        if (bytes.size() >= ofn->nMaxFile) {
            std::size_t cut = ofn->nMaxFile - 1;
            while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
            bytes.resize(cut);
        }
        std::memcpy(ofn->lpstrFile, bytes.c_str(), bytes.size() + 1);
        auto slash = bytes.find_last_of("\\/:");
        ofn->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
        auto dot = bytes.find_last_of('.');
        ofn->nFileExtension = static_cast<WORD>(
            dot == std::string::npos || dot < ofn->nFileOffset ? bytes.size() : dot + 1);
        if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
            std::string leaf = bytes.substr(ofn->nFileOffset);
            std::strncpy(ofn->lpstrFileTitle, leaf.c_str(), ofn->nMaxFileTitle - 1);
            ofn->lpstrFileTitle[ofn->nMaxFileTitle - 1] = '\0';
        }
    }
    return 1;
}

}  // namespace

bool StandardOutputIsRead() {
    ::HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    const ::DWORD type = ::GetFileType(out);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

// ---- the console text window --------------------------------------------------------------------

struct WindowsBackend::Impl {
    ::HINSTANCE instance = nullptr;
    ::HICON icon = nullptr;
    ::HICON small_icon = nullptr;  // the caption's and the taskbar's, when the program has one
    std::vector<::HWND> dialogs;
    std::unique_ptr<win::windows::Console> console;

    win::windows::Console& TheConsole() {
        if (!console) {
            console = std::make_unique<win::windows::Console>(instance, icon);
            console->SetIcon(icon, small_icon);
        }
        return *console;
    }
};

WindowsBackend::WindowsBackend(HINSTANCE instance) : impl_(std::make_unique<Impl>()) {
    impl_->instance = reinterpret_cast<::HINSTANCE>(instance);
}

WindowsBackend::~WindowsBackend() {
    impl_->console.reset();
    if (impl_->icon) ::DestroyIcon(impl_->icon);
    if (impl_->small_icon) ::DestroyIcon(impl_->small_icon);
}

void WindowsBackend::SetApplicationIcon(const IconResource& icon) {
    if (impl_->icon) ::DestroyIcon(impl_->icon);
    if (impl_->small_icon) ::DestroyIcon(impl_->small_icon);
    // The program's own icon resource QIMWICON, in the image the system picks for its icon sizes
    // at the screen's scaling; a program without one gets the icon drawn from the table.
    ::HINSTANCE module = impl_->instance ? impl_->instance : ::GetModuleHandleW(nullptr);
    auto load = [module](int cx, int cy) {
        return static_cast<::HICON>(::LoadImageW(
            module, L"QIMWICON", IMAGE_ICON, ::GetSystemMetrics(cx), ::GetSystemMetrics(cy), 0));
    };
    impl_->icon = load(SM_CXICON, SM_CYICON);
    impl_->small_icon = load(SM_CXSMICON, SM_CYSMICON);
    if (impl_->icon == nullptr) impl_->icon = MakeIcon(icon);
    if (impl_->console) impl_->console->SetIcon(impl_->icon, impl_->small_icon);
}

void WindowsBackend::RunWhileConsoleOpen() {
    if (impl_->console) impl_->console->Flush();
    MSG msg;
    while (ConsoleIsOpen() && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

bool WindowsBackend::ConsoleIsOpen() const { return impl_->console && impl_->console->IsOpen(); }

Console& WindowsBackend::ConsoleWindow() { return impl_->TheConsole(); }

int WindowsBackend::MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::wstring t = Wide(text), c = Wide(caption);
    return ::MessageBoxW(Sys(owner), t.c_str(), caption ? c.c_str() : nullptr, type);
}

HWND WindowsBackend::GetActiveWindow() { return Ours(::GetActiveWindow()); }
HWND WindowsBackend::GetFocus() { return Ours(::GetFocus()); }
HWND WindowsBackend::SetFocus(HWND wnd) { return Ours(::SetFocus(Sys(wnd))); }

void WindowsBackend::ConsoleOpen() {
    impl_->TheConsole().Open(impl_->dialogs.empty() ? nullptr : impl_->dialogs.back());
}

void WindowsBackend::ConsoleWrite(std::string_view text, TextEncoding encoding) {
    // Printing opens the window, as the run-time library's console does.
    if (!ConsoleIsOpen()) ConsoleOpen();
    impl_->console->Write(text, encoding);
}

ListingRun* WindowsBackend::ConsoleRunBegin(std::string_view old_name, std::string_view new_name) {
    if (!ConsoleIsOpen()) ConsoleOpen();
    return impl_->console->BeginRun(old_name, new_name);
}

void WindowsBackend::ConsoleRunEnd() {
    if (impl_->console) impl_->console->EndRun();
}

void WindowsBackend::ConsoleTitle(std::string_view title) {
    impl_->TheConsole().SetTitle(Utf8ToWide(title));
}

HCURSOR WindowsBackend::LoadCursor(HINSTANCE, LPCSTR id) {
    if (!IS_INTRESOURCE(id)) return nullptr;
    auto number = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(id));
    return reinterpret_cast<HCURSOR>(::LoadCursorW(nullptr, MAKEINTRESOURCEW(number)));
}

HCURSOR WindowsBackend::SetCursor(HCURSOR cursor) {
    return reinterpret_cast<HCURSOR>(::SetCursor(reinterpret_cast<::HCURSOR>(cursor)));
}

INT_PTR WindowsBackend::DialogBox(HINSTANCE inst, const DialogTemplate& tmpl, HWND owner,
                                  DLGPROC proc) {
    TemplateWriter writer;
    WriteTemplate(tmpl, writer);
    DialogContext ctx{proc, impl_->icon, impl_->small_icon, &impl_->dialogs};
    ::HINSTANCE instance = inst ? reinterpret_cast<::HINSTANCE>(inst) : impl_->instance;
    const std::size_t depth = impl_->dialogs.size();
    INT_PTR r = ::DialogBoxIndirectParamW(instance, writer.get(), Sys(owner), DialogBridge,
                                          reinterpret_cast<LPARAM>(&ctx));
    impl_->dialogs.resize(depth);
    if (impl_->console) impl_->console->Flush();
    return r;
}

BOOL WindowsBackend::EndDialog(HWND dlg, INT_PTR result) { return ::EndDialog(Sys(dlg), result); }

LRESULT WindowsBackend::SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam,
                                           LPARAM lparam) {
    ::HWND item = ::GetDlgItem(Sys(dlg), id);
    if (item == nullptr) return 0;
    switch (msg) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
        case CB_FINDSTRINGEXACT:
        case CB_SELECTSTRING:
        case WM_SETTEXT: {
            std::wstring text = Wide(reinterpret_cast<LPCSTR>(lparam));
            return ::SendMessageW(item, msg, wparam, reinterpret_cast<LPARAM>(text.c_str()));
        }
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN: {
            LRESULT n = ::SendMessageW(item, CB_GETLBTEXTLEN, wparam, 0);
            if (n == CB_ERR) return CB_ERR;
            std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
            ::SendMessageW(item, CB_GETLBTEXT, wparam, reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<std::size_t>(n));
            std::string bytes = WideToUtf8(text);
            if (msg == CB_GETLBTEXTLEN) return static_cast<LRESULT>(bytes.size());
            std::memcpy(reinterpret_cast<char*>(lparam), bytes.c_str(), bytes.size() + 1);
            return static_cast<LRESULT>(bytes.size());
        }
        case WM_GETTEXT:
            return CopyOut(WindowText(item), reinterpret_cast<LPSTR>(lparam),
                           static_cast<int>(wparam));
        default:
            // Limits count characters on the system; the program's byte limits are kept by
            // GetDlgItemText, which cuts what it reads at a whole character.
            return ::SendMessageW(item, msg, wparam, lparam);
    }
}

UINT WindowsBackend::GetDlgItemText(HWND dlg, int id, LPSTR buf, int max) {
    ::HWND item = ::GetDlgItem(Sys(dlg), id);
    if (item == nullptr) {
        if (buf && max > 0) buf[0] = '\0';
        return 0;
    }
    return CopyOut(WindowText(item), buf, max);
}

BOOL WindowsBackend::SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    std::wstring t = Wide(text);
    return ::SetDlgItemTextW(Sys(dlg), id, t.c_str());
}

HWND WindowsBackend::GetDlgItem(HWND dlg, int id) { return Ours(::GetDlgItem(Sys(dlg), id)); }

BOOL WindowsBackend::PostMessage(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kWmCommand) {
        // The program's form (the notification in lParam's high word) in the system's.
        auto id = static_cast<WORD>(wparam);
        return ::PostMessageW(Sys(wnd), msg, MAKEWPARAM(id, HIWORD(lparam)),
                              reinterpret_cast<LPARAM>(::GetDlgItem(Sys(wnd), id)));
    }
    return ::PostMessageW(Sys(wnd), msg, wparam, lparam);
}

BOOL WindowsBackend::GetClientRect(HWND wnd, RECT* rect) {
    ::RECT r{};
    BOOL ok = ::GetClientRect(Sys(wnd), &r);
    if (rect) *rect = RECT{r.left, r.top, r.right, r.bottom};
    return ok;
}

int WindowsBackend::FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) return 0;
    ::RECT r{rect->left, rect->top, rect->right, rect->bottom};
    return ::FillRect(reinterpret_cast<::HDC>(dc), &r, reinterpret_cast<::HBRUSH>(brush));
}

HGDIOBJ WindowsBackend::GetStockObject(int object) {
    return reinterpret_cast<HGDIOBJ>(::GetStockObject(object));
}

int WindowsBackend::SetBkMode(HDC dc, int mode) {
    return ::SetBkMode(reinterpret_cast<::HDC>(dc), mode);
}

BOOL WindowsBackend::GetOpenFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, false); }
BOOL WindowsBackend::GetSaveFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, true); }

}  // namespace win::windows
