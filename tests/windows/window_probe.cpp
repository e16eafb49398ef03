// Looks at and works qimw.exe from outside its process, as a user does with the keyboard and the
// mouse, for the checks that run the real program under Wine (windows_checks.py). Every text it
// prints is UTF-8.
//
//   window_probe code-page         the ANSI code page, then the ANSI command line's bytes in hex
//   window_probe app-data          the folder of the user's application data (%APPDATA%)
//   window_probe wait TITLE        waits for a visible window of that title (exit 1 after 60 s)
//   window_probe texts             JSON: the texts of the dialog's name fields (by id), the
//                                  console window's title, the open message boxes
//   window_probe type ID TEXT      types TEXT into field ID in place of what it holds, one UTF-16
//                                  unit after the other
//   window_probe pick ID INDEX     chooses item INDEX of combo box ID's list
//   window_probe click ID          presses the dialog's button ID
//   window_probe choose TITLE NAME waits for the file chooser of that title, enters NAME in its
//                                  file name box and presses its Open (or Save) button
//   window_probe answer ID         presses button ID of the message box that is open
//   window_probe close             ends the dialog (as Esc does) and closes the console window
//   window_probe record FILE ARG…  stands in for an editor: writes each ARG in UTF-8 and a NUL to
//                                  FILE
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kDialogTitle = L"QIM for Windows";
constexpr const wchar_t* kConsoleClass = L"QimConsoleWindow";
constexpr int kFields[] = {101, 102, 103, 110};

void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A JSON string: ASCII as it is, everything else as \u escapes of its UTF-16 units.
std::string Json(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        }
    }
    return out + "\"";
}

std::string Utf8(const std::wstring& text) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND wnd) {
    // WM_GETTEXT is carried across processes; GetWindowText would give another process's
    // controls only the text they were made with.
    auto n = static_cast<int>(::SendMessageW(wnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    n = static_cast<int>(
        ::SendMessageW(wnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

std::wstring ClassOf(HWND wnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(wnd, name, 64);
    return name;
}

HWND Dialog() { return ::FindWindowW(L"#32770", kDialogTitle); }

// Every visible top-level window of the dialog class but the main dialog: the message boxes.
std::vector<HWND> Boxes() {
    std::vector<HWND> boxes;
    ::EnumWindows(
        [](HWND wnd, LPARAM p) -> BOOL {
            if (::IsWindowVisible(wnd) && ClassOf(wnd) == L"#32770" && TextOf(wnd) != kDialogTitle)
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

// The text a message box shows: its static control that is not the icon.
std::wstring BoxText(HWND box) {
    std::wstring text;
    for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (ClassOf(c) != L"Static" || (::GetWindowLongW(c, GWL_STYLE) & SS_ICON)) continue;
        std::wstring t = TextOf(c);
        if (t.size() > text.size()) text = t;
    }
    return text;
}

// The edit control that takes the typing of field id: the field itself, or a combo box's edit.
HWND EditOf(HWND dlg, int id) {
    HWND field = ::GetDlgItem(dlg, id);
    HWND edit = ::FindWindowExW(field, nullptr, L"Edit", nullptr);
    return edit ? edit : field;
}

int Wait(const wchar_t* title) {
    for (int i = 0; i < 600; ++i) {
        for (const wchar_t* cls : {L"#32770", kConsoleClass}) {
            HWND wnd = ::FindWindowW(cls, title);
            if (wnd && ::IsWindowVisible(wnd)) return 0;
        }
        ::Sleep(100);
    }
    std::fwprintf(stderr, L"no window named %ls\n", title);
    return 1;
}

int Texts() {
    HWND dlg = Dialog();
    std::string out = "{\"dialog\": ";
    out += dlg ? "true" : "false";
    if (dlg) {
        for (int id : kFields)
            out += ", \"" + std::to_string(id) + "\": " + Json(TextOf(::GetDlgItem(dlg, id)));
    }
    HWND console = ::FindWindowW(kConsoleClass, nullptr);
    if (console) out += ", \"console\": " + Json(TextOf(console));
    out += ", \"boxes\": [";
    bool first = true;
    for (HWND box : Boxes()) {
        if (!first) out += ", ";
        first = false;
        out += "[" + Json(TextOf(box)) + ", " + Json(BoxText(box)) + "]";
    }
    Put(out + "]}\n");
    return 0;
}

int CodePage() {
    std::string out = std::to_string(::GetACP()) + "\n";
    for (const char* p = ::GetCommandLineA(); *p; ++p) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(*p));
        out += hex;
    }
    Put(out + "\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"code-page") return CodePage();
    if (command == L"app-data") {
        wchar_t folder[MAX_PATH] = {};
        ::GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH);
        Put(Utf8(folder) + "\n");
        return 0;
    }
    if (command == L"wait" && argc == 3) return Wait(argv[2]);
    if (command == L"texts") return Texts();
    if (command == L"choose" && argc == 4) {
        if (Wait(argv[2]) != 0) return 1;
        HWND chooser = ::FindWindowW(L"#32770", argv[2]);
        // The file name box: a combo box (cmb13) in the system's dialogs, an edit (edt1) in
        // older ones.
        HWND name = ::GetDlgItem(chooser, 0x47C);
        if (name == nullptr) name = ::GetDlgItem(chooser, 0x480);
        if (name == nullptr) return 1;
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
        ::PostMessageW(chooser, WM_COMMAND, IDOK, 0);
        return 0;
    }
    if (command == L"record" && argc >= 3) {
        std::string args;
        for (int i = 3; i < argc; ++i) args += Utf8(argv[i]) + '\0';
        FILE* out = _wfopen(argv[2], L"wb");
        if (out == nullptr) return 1;
        std::fwrite(args.data(), 1, args.size(), out);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    HWND dlg = Dialog();
    if (command == L"close") {
        if (dlg) ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
        if (HWND console = ::FindWindowW(kConsoleClass, nullptr))
            ::PostMessageW(console, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"answer" && argc == 3) {
        std::vector<HWND> boxes = Boxes();
        if (boxes.empty()) return 1;
        ::PostMessageW(boxes.front(), WM_COMMAND,
                       static_cast<WPARAM>(std::wcstol(argv[2], nullptr, 10)), 0);
        return 0;
    }
    if (dlg == nullptr) {
        std::fputs("the dialog is not open\n", stderr);
        return 1;
    }
    int id = argc > 2 ? static_cast<int>(std::wcstol(argv[2], nullptr, 10)) : 0;
    if (command == L"type" && argc == 4) {
        HWND edit = EditOf(dlg, id);
        // What the field holds is selected first, so that the typing replaces it.
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        // Sent, not posted: each unit is in the field before the next goes.
        for (const wchar_t* c = argv[3]; *c; ++c) ::SendMessageW(edit, WM_CHAR, *c, 1);
        return 0;
    }
    if (command == L"pick" && argc == 4) {
        HWND combo = ::GetDlgItem(dlg, id);
        ::SendMessageW(combo, CB_SETCURSEL, std::wcstol(argv[3], nullptr, 10), 0);
        return 0;
    }
    if (command == L"click" && argc == 3) {
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
        return 0;
    }
    std::fputs(
        "usage: window_probe code-page | wait TITLE | texts | type ID TEXT | pick ID INDEX | "
        "click ID | choose TITLE NAME | answer ID | close | record FILE ARG...\n",
        stderr);
    return 2;
}
