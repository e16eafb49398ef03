// Starting programs without a shell: one command line, each word quoted so that the started
// program's run-time library hands it over as one argument whatever it holds.
#include <string>
#include <vector>

#include "sys.h"
#include "win/backend.h"
#include "windows_text.h"

namespace win {
namespace {

// Quotes a word by the rules the C run-time library reads argv with: backslashes are doubled only
// before a quote, and a quote is escaped.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool IsFile(const std::wstring& name) { return winsys::IsFile(name); }

}  // namespace

UINT SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return 2;
    std::vector<std::wstring> words;
    for (const auto& a : argv) words.push_back(Utf8ToWide(a));
    // A program in a folder with blanks in its name ("C:\Program Files\...") came split at the
    // blanks: the program is the shortest run of words that names a file, as the system finds an
    // unquoted program name.
    std::size_t program_words = 1;
    std::wstring program = words[0];
    for (std::size_t k = 1; k + 1 < words.size() && !IsFile(program) && !IsFile(program + L".exe");
         ++k) {
        std::wstring longer = program + L' ' + words[k];
        if (IsFile(longer) || IsFile(longer + L".exe")) {
            program = longer;
            program_words = k + 1;
            break;
        }
        program = longer;
    }
    if (program_words == 1) program = words[0];
    if (program.find(L'"') != std::wstring::npos) return 2;  // no file is named so
    std::wstring line;
    AppendQuoted(line, program);
    for (std::size_t i = program_words; i < words.size(); ++i) {
        line += L' ';
        AppendQuoted(line, words[i]);
    }
    // Wide, whatever the system's code page: the ANSI form would lose a name it cannot spell.
    return winsys::StartW(line, 1);
}

}  // namespace win
