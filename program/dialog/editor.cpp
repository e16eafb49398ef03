// Starting the result editor. The editor is not waited for, but one that cannot be started at all
// is reported, naming it and the reason, so that a mistyped editor name does not pass unnoticed.
#include <string>

#include "engine.h"
#include "qimw.h"

using namespace win;

void StartEditor(HWND dlg, const char* editor, const char* result_name) {
    // The editor gets the result name as one argument of its own, so that no character of the
    // name can change what is started.
    UINT started = WinExecFile(editor, result_name, SW_SHOWNORMAL);
    if (started > 31) return;
    std::string text = "QIMW : エディタ(";
    text += editor;
    text += ")が起動出来ません\n";
    // WinExec's results below 32 are the system's error codes, but for 0: out of memory.
    text += ReasonLine(started == 0 ? kNotEnoughMemory : started);
    MessageBox(dlg, text.c_str(), "エディタ起動", MB_ICONSTOP | MB_OK);
}
