// The terminal backend: message boxes on standard error, the console on standard output, both in
// the locale's character set.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "win/backend.h"
#include "win/text.h"
#include "win/win.h"

#ifdef _WIN32
namespace winsys {
// Shows a message box as one line of text on standard error and turns a line typed on standard
// input into a button code. A box with only an OK button returns at once. For the others the
// terminal check comes before the prompt, so a run with redirected input never waits and gets the
// declining answer.
bool InputIsConsole();  // platform/windows: isatty() holds for NUL too
}
#endif

namespace win {
namespace {

bool InputIsTerminal() {
#ifdef _WIN32
    return winsys::InputIsConsole();
#else
    return ::isatty(STDIN_FILENO);
#endif
}

class Terminal final : public Backend {
  public:
    int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) override {
        // Buffered standard output goes out first, so that the box appears after the console text
        // written before it.
        std::fflush(stdout);
        std::string line;
        if (caption != nullptr && *caption != '\0') line = std::string(caption) + ": ";
        line += text ? text : "";
        line = ToLocaleText(line, TextEncoding::kUtf8) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        UINT buttons = type & MB_TYPEMASK;
        if (buttons == MB_OK) return IDOK;
        int yes = IDOK, no = IDCANCEL;
        const char* prompt = "[o]k or [c]ancel? ";
        switch (buttons) {
            case MB_RETRYCANCEL:
                yes = IDRETRY;
                prompt = "[r]etry or [c]ancel? ";
                break;
            case MB_YESNO:
                yes = IDYES;
                no = IDNO;
                prompt = "[y]es or [n]o? ";
                break;
            // Three buttons become two here: whatever is not taken as yes gives IDCANCEL, and IDNO
            // is never returned for this type.
            case MB_YESNOCANCEL:
                yes = IDYES;
                prompt = "[y]es or [c]ancel? ";
                break;
            case MB_ABORTRETRYIGNORE:
                yes = IDRETRY;
                no = IDABORT;
                prompt = "[r]etry or [a]bort? ";
                break;
            default:
                break;
        }
        // Without a terminal to ask there is nobody to say retry.
        if (!InputIsTerminal()) return no;
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        char answer[64];
        // End of input or a read error declines, as does an empty line, whose first byte is the
        // newline.
        if (std::fgets(answer, sizeof answer, stdin) == nullptr) return no;
        char c = AsciiLower(answer[0]);
        return (c == 'r' || c == 'o' || c == 'y') ? yes : no;
    }
};

}  // namespace

Backend& TerminalBackend() {
    static Terminal terminal;
    return terminal;
}

}  // namespace win
