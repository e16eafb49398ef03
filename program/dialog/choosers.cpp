// The file choosers of the Browse buttons and the hook that gives their dialogs the main dialog's
// light-grey look.
#include <cstdint>

#include "qimw.h"

using namespace win;

namespace {

constexpr int kBufferSize = qimw::kChosenMax + 1;
// Chosen names live here until the same chooser is called again.
char g_open_file[kBufferSize];
char g_save_file[kBufferSize];

// The save dialog's filter list: all files first, as it offers them, then text files, and the
// closing empty string.
constexpr char kSaveFilter[] = "すべてのﾌｧｲﾙ (*.*)\0*.*\0テキスト ファイル (*.txt)\0*.txt\0";

// The pairs every open-file filter list ends with, '/' standing for each NUL; text files, the
// kind most compared today, just before all files.
constexpr char kInputPairs[] =
    "ｿｰｽﾌｧｲﾙ (*.c,*.cpp)/*.c;*.cpp/ﾍﾀﾞｰﾌｧｲﾙ (*.h)/*.h/ﾊﾞｯｸﾌｧｲﾙ (*.bak)/*.bak/"
    "テキスト ファイル (*.txt)/*.txt/すべてのﾌｧｲﾙ (*.*)/*.*/";

constexpr DWORD kOpenFlags =
    OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
// The result chooser asks before it takes an existing file: the run would replace its content.
constexpr DWORD kSaveFlags =
    OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;

// Builds the open-file filter list, led by the pair "*.E" when there is an extension. The
// extension's pair is written with real NULs, so that whatever E holds stays in its two strings.
void BuildInputFilter(char* filter, const char* extension) {
    char* out = filter;
    if (extension != nullptr) {
        for (int copy = 0; copy < 2; ++copy) {
            *out++ = '*';
            *out++ = '.';
            for (const char* e = extension; *e != '\0'; ++e) *out++ = *e;
            *out++ = '\0';
        }
    }
    for (const char* p = kInputPairs; *p != '\0'; ++p) *out++ = *p == '/' ? '\0' : *p;
    *out = '\0';
}

void FillRecord(OPENFILENAME& ofn, HWND owner, const char* filter, DWORD index, char* file,
                const char* dir, const char* title, DWORD flags) {
    ofn = OPENFILENAME{};
    ofn.lStructSize = OPENFILENAME_SIZE_16;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = index;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kBufferSize;
    ofn.lpstrInitialDir = dir;
    ofn.lpstrTitle = title;
    ofn.Flags = flags;
    ofn.lpfnHook = GOFNHOOK;
}

}  // namespace

void DirectoryPart(char* name) {
    std::size_t cut = FolderOf(name).size();
    if (name[cut] != '/' && name[cut] != '\\') {
        // The only '/' leads the name (FolderOf keeps it as the root) or there is none: the
        // directory part is empty, and the file dialog starts in the current folder.
        cut = 0;
    } else if (cut > 0 && name[cut - 1] == ':') {
        cut += 1;  // after a drive the '/' stays
    }
    name[cut] = '\0';
}

char* ChooseInputFile(HWND owner, std::int16_t which, const char* current) {
    char work[kBufferSize];
    int length = 0;
    for (; current[length] != '\0' && length < kBufferSize - 1; ++length)
        work[length] = current[length];
    work[length] = '\0';

    int dot = -1;
    for (int i = 0; i < length; ++i) {
        if (work[i] == '.') dot = i;
    }
    DirectoryPart(work);

    // The extension runs from behind the last '.' to the next NUL, which is the cut when the '.'
    // lies in the directory part; it keeps at most three characters. It is copied out, so that
    // shortening it never shortens the initial directory that shares the buffer.
    char extension[4];
    bool has_extension = dot >= 0;
    if (has_extension) {
        int n = 0;
        for (const char* e = work + dot + 1; *e != '\0' && n < 3; ++e) extension[n++] = *e;
        extension[n] = '\0';
    }

    // Room for the extension's pair ("*.E" twice, E of at most three characters) before the rest.
    char filter[2 * sizeof "*.EXT" + sizeof kInputPairs];
    BuildInputFilter(filter, has_extension ? extension : nullptr);
    g_open_file[0] = '\0';

    OPENFILENAME ofn;
    FillRecord(ofn, owner, filter, 1, g_open_file, work,
               which == 0 ? "旧ファイル選択" : "新ファイル選択", kOpenFlags);
    return GetOpenFileName(&ofn) ? g_open_file : nullptr;
}

char* ChooseResultFile(HWND owner, const char* dir) {
    char filter[sizeof kSaveFilter];
    for (std::size_t i = 0; i < sizeof kSaveFilter; ++i) filter[i] = kSaveFilter[i];
    lstrcpy(g_save_file, "QIMOUT.DAT");

    OPENFILENAME ofn;
    FillRecord(ofn, owner, filter, 0, g_save_file, dir, "出力ファイル入力", kSaveFlags);
    return GetSaveFileName(&ofn) ? g_save_file : nullptr;
}

void EraseLightGrey(HWND wnd, WPARAM dc) {
    RECT rect;
    GetClientRect(wnd, &rect);
    FillRect(reinterpret_cast<HDC>(dc), &rect, GetStockObject(LTGRAY_BRUSH));
}

UINT GOFNHOOK(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_ERASEBKGND:
            EraseLightGrey(dlg, wparam);
            return 1;
        case WM_CTLCOLOR: {
            WORD type = HIWORD(lparam);
            if (type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX) return 0;
            SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
            // Stock objects are small handles, so the hook's 32-bit result holds them.
            return static_cast<UINT>(
                reinterpret_cast<std::uintptr_t>(GetStockObject(LTGRAY_BRUSH)));
        }
        default:
            return 0;
    }
}
