// The resources of QIMW: DIALOG 1, the main dialog's template, and the icon QIMWICON.
#pragma once

#include <cstdint>
#include <vector>

#include "win/dialog.h"

namespace qimw {

// Control ids of DIALOG 1.
constexpr int IDC_OLDNAME = 101;     // combo box: old file name
constexpr int IDC_NEWNAME = 102;     // combo box: new file name
constexpr int IDC_RESULTNAME = 103;  // combo box: result file name
constexpr int IDC_EDITORBOX = 104;   // check box: start the editor
constexpr int IDC_DIFFONLY = 105;    // check box: differences only
constexpr int IDC_COMPRESS = 106;    // check box: compare with blank compression
constexpr int IDC_BROWSEOLD = 107;
constexpr int IDC_BROWSENEW = 108;
constexpr int IDC_BROWSERESULT = 109;
constexpr int IDC_EDITOR = 110;   // edit field: the editor program
constexpr int IDC_CONSOLE = 111;  // check box: show the listing in the console window
constexpr int IDC_BACKUP = 112;   // automatic check box: old name derived with .BAK
constexpr int IDC_EXECUTE = 6;

extern const win::DialogTemplate kDialog1;
extern const win::IconResource kQimwIcon;

// QIMWICON at size x size pixels in kQimwIcon's palette (0xFF transparent), for the icon files of
// the desktop and the installer: drawn afresh for each size, never scaled from another; at 32
// pixels it is kQimwIcon's image.
struct IconImage {
    int size;
    std::vector<std::uint8_t> pixels;
    win::IconResource Resource() const { return {size, size, kQimwIcon.palette, pixels.data()}; }
};
IconImage DrawQimwIcon(int size);

// The sizes of the Windows program's icon, which the system picks from for its icon sizes at each
// scaling.
constexpr int kWindowsIconSizes[] = {16, 32, 48, 256};

// Enters DIALOG 1 and QIMWICON in the program's resource table.
void RegisterResources();

}  // namespace qimw
