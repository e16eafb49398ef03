// Starting the result editor. The editor is not waited for, but one that cannot be started at all
// is reported, naming it and the reason, so that a mistyped editor name does not pass unnoticed.
#include <string>

#include "qimw.h"

using namespace win;

namespace {

// Why WinExec could not start a program, by its result.
const char* StartFailure(UINT code) {
    switch (code) {
        case 0:
            return "メモリまたはシステム資源が足りません";
        case 2:
            return "プログラムが見つかりません";
        case 3:
            return "パスが見つかりません";
        case 5:
            return "実行が許可されていません";
        case 11:
            return "実行できる形式のファイルではありません";
        default:
            return nullptr;
    }
}

}  // namespace

void StartEditor(HWND dlg, const char* editor, const char* result_name) {
    // The editor gets the result name as one argument of its own, so that no character of the
    // name can change what is started.
    UINT started = WinExecFile(editor, result_name, SW_SHOWNORMAL);
    if (started > 31) return;
    std::string text = "QIMW : エディタ(";
    text += editor;
    text += ")が起動出来ません\n";
    if (const char* reason = StartFailure(started)) {
        text += reason;
    } else {
        char code[32];
        wsprintf(code, "エラー番号 %u", started);
        text += code;
    }
    MessageBox(dlg, text.c_str(), "エディタ起動", MB_ICONSTOP | MB_OK);
}
