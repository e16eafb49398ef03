// qim.exe and qimw.exe as a Windows user meets them, started as the desktop starts them (no
// standard handles), each check on its own line of output:
//   manifest: both programs carry an application manifest with visual styles, per-monitor DPI
//             awareness v2, Windows 10 and 11 and long names;
//   version, help: qimw.exe --version and --help show a box, with the Windows profile folder;
//   cascade: a second qimw.exe opens its dialog offset from the first one's;
//   chooser: the Browse button opens the Explorer-style chooser, in the hook's grey.
//   desktop_checks QIM.EXE QIMW.EXE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

std::string Manifest(const wchar_t* program) {
    HMODULE module = ::LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return {};
    std::string text;
    if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = ::LoadResource(module, found))
            text.assign(static_cast<const char*>(::LockResource(loaded)),
                        ::SizeofResource(module, found));
    }
    ::FreeLibrary(module);
    return text;
}

void CheckManifest(const wchar_t* program, const char* name) {
    const std::string m = Manifest(program);
    const char* wanted[] = {
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        ">PerMonitorV2</dpiAwareness>",
        ">true</longPathAware>",
    };
    bool ok = !m.empty();
    for (const char* w : wanted) ok = ok && m.find(w) != std::string::npos;
    std::string what = std::string("manifest of ") + name;
    Check(ok, what.c_str());
}

struct Started {
    PROCESS_INFORMATION info{};
    bool ok = false;
};

// Starts the program as the desktop does: a window of its own, no standard handles.
Started Start(const std::wstring& program, const std::wstring& arguments) {
    Started s;
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    s.ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &s.info) != 0;
    return s;
}

// The whole text, however long (the help is longer than a kilobyte).
std::wstring Text(HWND wnd) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(wnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(wnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The first visible top-level window of the process with that title (any title when empty), within
// about ten seconds.
HWND WaitForWindow(DWORD process, const std::wstring& title) {
    struct Search {
        DWORD process;
        const std::wstring* title;
        HWND found;
    } search{process, &title, nullptr};
    for (int tries = 0; tries < 100 && search.found == nullptr; ++tries) {
        ::EnumWindows(
            [](HWND wnd, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(wnd, &owner);
                if (owner != s->process || !::IsWindowVisible(wnd)) return TRUE;
                if (!s->title->empty() && Text(wnd) != *s->title) return TRUE;
                s->found = wnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) ::Sleep(100);
    }
    if (search.found) ::Sleep(300);  // placed and painted
    return search.found;
}

// Every text of the window's children, one after the other.
std::wstring ChildTexts(HWND wnd) {
    std::wstring all;
    ::EnumChildWindows(
        wnd,
        [](HWND child, LPARAM p) -> BOOL {
            *reinterpret_cast<std::wstring*>(p) += Text(child) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

DWORD Finish(Started& s) {
    DWORD code = 259;
    if (::WaitForSingleObject(s.info.hProcess, 10000) != WAIT_OBJECT_0)
        ::TerminateProcess(s.info.hProcess, 99);
    ::GetExitCodeProcess(s.info.hProcess, &code);
    ::CloseHandle(s.info.hProcess);
    ::CloseHandle(s.info.hThread);
    return code;
}

void CheckBox(const std::wstring& qimw, const wchar_t* option, const wchar_t* wanted,
              const char* what) {
    Started s = Start(qimw, option);
    HWND box = s.ok ? WaitForWindow(s.info.dwProcessId, L"qimw") : nullptr;
    std::wstring texts = box ? ChildTexts(box) : L"";
    if (box) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    DWORD code = s.ok ? Finish(s) : 1;
    Check(box != nullptr && texts.find(wanted) != std::wstring::npos && code == 0, what);
}

const wchar_t kDialogTitle[] = L"QIM for Windows";

void CheckCascade(const std::wstring& qimw) {
    Started first = Start(qimw, L"");
    HWND one = first.ok ? WaitForWindow(first.info.dwProcessId, kDialogTitle) : nullptr;
    Started second = Start(qimw, L"");
    HWND two = second.ok ? WaitForWindow(second.info.dwProcessId, kDialogTitle) : nullptr;
    RECT a{}, b{};
    if (one) ::GetWindowRect(one, &a);
    if (two) ::GetWindowRect(two, &b);
    std::printf("first dialog at %ld,%ld, second at %ld,%ld\n", a.left, a.top, b.left, b.top);
    for (HWND d : {one, two})
        if (d) ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    Finish(first);
    Finish(second);
    const long dx = b.left - a.left, dy = b.top - a.top;
    Check(one && two && dx > 0 && dy > 0 && dx == dy && b.right - b.left == a.right - a.left,
          "a second qimw.exe opens offset from the first");
}

void CheckChooser(const std::wstring& qimw) {
    Started s = Start(qimw, L"");
    HWND dlg = s.ok ? WaitForWindow(s.info.dwProcessId, kDialogTitle) : nullptr;
    HWND chooser = nullptr;
    bool explorer = false, grey = false;
    if (dlg) {
        // The old file's Browse button (107).
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(107, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dlg, 107)));
        chooser = WaitForWindow(s.info.dwProcessId, L"旧ファイル選択");
    }
    if (chooser) {
        // The Explorer style holds the folder view; the hook's child dialog lies inside it.
        explorer = ::FindWindowExW(chooser, nullptr, L"#32770", nullptr) != nullptr;
        HWND view = nullptr;
        ::EnumChildWindows(
            chooser,
            [](HWND child, LPARAM p) -> BOOL {
                wchar_t kind[64];
                ::GetClassNameW(child, kind, 64);
                if (std::wstring(kind) == L"SHELLDLL_DefView") {
                    *reinterpret_cast<HWND*>(p) = child;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&view));
        explorer = explorer && view != nullptr;
        // The frame's ground beside its controls, at its bottom right corner.
        RECT client;
        ::GetClientRect(chooser, &client);
        HDC dc = ::GetDC(chooser);
        COLORREF ground = ::GetPixel(dc, client.right - 2, client.bottom - 2);
        ::ReleaseDC(chooser, dc);
        grey = ground == RGB(192, 192, 192);
        std::printf("chooser ground 0x%06lx\n", static_cast<unsigned long>(ground));
        ::PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
        ::Sleep(500);
    }
    if (dlg) ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    Finish(s);
    Check(chooser != nullptr && explorer, "the Browse button opens the Explorer-style chooser");
    Check(grey, "the chooser has the hook's light grey");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::printf("usage: desktop_checks QIM.EXE QIMW.EXE\n");
        return 2;
    }
    CheckManifest(argv[1], "qim.exe");
    CheckManifest(argv[2], "qimw.exe");
    const std::wstring qimw = argv[2];
    CheckBox(qimw, L"--version", L"qimw " QIM_VERSION_TEXT, "qimw.exe --version shows a box");
    CheckBox(qimw, L"--help", L"%APPDATA%\\qimw\\QIMW.INI",
             "qimw.exe --help shows a box naming the Windows profile");
    CheckCascade(qimw);
    CheckChooser(qimw);
    return failures == 0 ? 0 : 1;
}
