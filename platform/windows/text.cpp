// The program's UTF-8 to and from the UTF-16 of the system's wide calls, and the program's command
// line, read wide.
#include "win/text.h"

#include "sys.h"
#include "win/command_line.h"
#include "windows_text.h"

namespace win {

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    if (!winsys::Widen(utf8, winsys::kCodePageUtf8, out)) out.clear();
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    winsys::Narrow(text, winsys::kCodePageUtf8, out);
    return out;
}

std::vector<std::string> CommandLineArguments(int, char**) {
    std::vector<std::wstring> words = winsys::CommandLineWords();
    std::vector<std::string> args;
    for (std::size_t i = 1; i < words.size(); ++i) args.push_back(WideToUtf8(words[i]));
    return args;
}

}  // namespace win
