// Dialog templates, icons and the common file dialog record.
#pragma once

#include <string>

#include "win/types.h"

namespace win {

// A dialog procedure answers the messages of one dialog. Its result is a BOOL for most messages
// and a brush handle for WM_CTLCOLOR, so it is as wide as a pointer.
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
// The hook procedure of a common file dialog.
using LPOFNHOOKPROC = UINT (*)(HWND, UINT, WPARAM, LPARAM);

enum class ControlKind { ComboBox, CheckBox, Edit, PushButton, StaticText, Icon };

// One control of a dialog template. Texts are in the name form (see win.h); position and size are
// in dialog units.
struct DialogItem {
    int id;
    ControlKind kind;
    const char* text;
    int x;
    int y;
    int cx;
    int cy;
    DWORD style;  // the control's own styles, WS_CHILD and WS_VISIBLE included
};

struct DialogTemplate {
    int x;
    int y;
    int cx;
    int cy;
    const char* caption;
    DWORD style;
    const DialogItem* items;  // in template order, which is also the tab order
    int count;
};

// An icon resource: width x height pixels, each one index into a palette of 16 colours
// (0xAARRGGBB); index 0xFF is transparent.
struct IconResource {
    int width;
    int height;
    const std::uint32_t* palette;
    const std::uint8_t* pixels;
};

// Resources are registered by the program at start, standing in for the module's resource table.
// Names compare without regard to letter case; integer ids come through MAKEINTRESOURCE.
void RegisterDialogTemplate(LPCSTR name, const DialogTemplate* tmpl);
const DialogTemplate* FindDialogTemplate(LPCSTR name);
void RegisterIcon(LPCSTR name, const IconResource* icon);
const IconResource* FindIcon(LPCSTR name);

// Common file dialogs.
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// The record's size as the 16-bit platform defines it; the host's record is wider because its
// pointers are.
constexpr DWORD OPENFILENAME_SIZE_16 = 72;

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of NUL-terminated strings, ended by an empty string
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; 0 with no custom filter selects the first pair
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};

}  // namespace win
