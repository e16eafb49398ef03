// qimw's command line and the fields it fills.
#include <filesystem>
#include <ostream>
#include <utility>

#include "engine.h"
#include "messages.h"
#include "qimw.h"
#include "qimw_resources.h"
#include "qimw_start.h"
#include "win/fs_names.h"

namespace qimw {
namespace {

constexpr std::size_t kNameLimit = kNameMax;
// The unit of that limit: the host's (win::NameLength).
#ifdef _WIN32
constexpr const char* kNameUnitWord = " UTF-16 units";
#else
constexpr const char* kNameUnitWord = " bytes";
#endif

constexpr const char* kUsage =
    "usage: qimw [--run] [OLD [NEW [RESULT]]]\n"
    "       qimw --files [FILE...]\n";

constexpr const char* kHelp =
    "Opens the QIM dialog, which compares two text files line by line and lists every line as\n"
    "deleted (!DL), added (!AD) or unchanged.\n"
    "\n"
    "  OLD, NEW, RESULT   put into the old-file, new-file and result-file fields, as if typed\n"
    "                     (an OLD turns the backup option off, as choosing an old file does);\n"
    "                     without a RESULT the result field starts empty\n"
    "      --run          press Execute once the dialog is on the screen\n"
    "      --files        the names are files chosen in a file manager: one fills the old-file\n"
    "                     field, two the old-file and the new-file field; more are refused with\n"
    "                     a box, as two files are compared at a time. None is ever a result\n"
    "  -h, --help         show this help\n"
    "      --version      show the version\n"
    "\n"
    "Names are made absolute and taken as the system gives them; a name in double quotes\n"
    "stands without them.\n";

constexpr const char* kHelpEnd =
#ifdef _WIN32
    "The histories and options are kept in %APPDATA%\\qimw\\QIMW.INI.\n"
    "Exit status: 0 when the dialog has ended, 2 on a bad command line.\n";
#else
    "The histories and options are kept in $XDG_CONFIG_HOME/qimw/QIMW.INI, in UTF-8.\n"
    "Exit status: 0 when the dialog has ended, 1 without a display, 2 on a bad command line.\n";
#endif

int Usage(std::ostream& err, const std::string& problem) {
    err << "qimw: " << problem << "\n" << kUsage << "Try 'qimw --help' for more.\n";
    return 2;
}

StartRequest g_request;

}  // namespace

std::optional<int> ParseCommandLine(const std::vector<std::string>& args, StartRequest& request,
                                    std::ostream& out, std::ostream& err) {
    request = StartRequest{};
    std::vector<std::string> names;
    bool only_names = false;
    for (const std::string& arg : args) {
        if (only_names || arg.size() < 2 || arg[0] != '-') {
            names.push_back(arg);
        } else if (arg == "--") {
            only_names = true;
        } else if (arg == "--run") {
            request.run = true;
        } else if (arg == "--files") {
            request.files = true;
        } else if (arg == "--help" || arg == "-h") {
            out << kUsage << "\n"
                << kHelp << "A name holds at most " << kNameLimit << kNameUnitWord << ".\n"
                << kHelpEnd;
            return 0;
        } else if (arg == "--version") {
            out << "qimw " << QIM_VERSION << "\n";
            return 0;
        } else {
            return Usage(err, "unknown option " + arg);
        }
    }
    if (request.files && names.size() > 2) {
        // The dialog says so; none of the files is put anywhere.
        request.refused_files = names.size();
        return std::nullopt;
    }
    if (names.size() > 3) return Usage(err, "at most three names: OLD, NEW and RESULT");
    for (const std::string& name : names) {
        const std::string given(UnquotedName(name));
        if (given.empty()) return Usage(err, "a file name is empty");
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(win::PathOfName(given), ec);
        // The null device keeps its name: git difftool hands /dev/null for the side of an added or
        // removed file, and made absolute on Windows it would name the file Z:\dev\null.
        const bool null_device = given == "/dev/null";
        std::string host = ec || null_device ? given : win::NameOfPath(absolute.lexically_normal());
        if (win::NameLength(host) > kNameLimit) {
            err << "qimw: " << host << ": this file name is longer than " << kNameLimit
                << kNameUnitWord << "\n";
            return 2;
        }
        request.names.push_back(std::move(host));
    }
    return std::nullopt;
}

void ShowCommandLineProblem(const std::string& problem) {
    std::string text = qimwtext::kCommandLineRefused;
    // The first line says what was wrong.
    text += "\n";
    text += problem.substr(0, problem.find('\n'));
    win::MessageBox(nullptr, text.c_str(), qimwtext::kCommandLineCaption,
                    win::MB_OK | win::MB_ICONSTOP);
}

void ShowCommandLineAnswer(const std::string& answer) {
    win::MessageBox(nullptr, answer.c_str(), "qimw", win::MB_OK | win::MB_ICONINFORMATION);
}

void SetStartRequest(StartRequest request) { g_request = std::move(request); }

void FillFromStartRequest(win::HWND dlg) {
    StartRequest request = std::exchange(g_request, StartRequest{});
    if (request.refused_files > 0) {
        char text[win::kFormatLimit];
        win::wsprintf(text, qimwtext::kTooManyFiles, static_cast<int>(request.refused_files));
        win::MessageBox(dlg, text, qimwtext::kFilesCaption, win::MB_OK | win::MB_ICONSTOP);
    }
    // Names fill only the fields they name: a result remembered from another run is no place to
    // write the listing of these files.
    if (!request.names.empty() || request.refused_files > 0)
        win::SetDlgItemText(dlg, IDC_RESULTNAME, "");
    const int fields[] = {IDC_OLDNAME, IDC_NEWNAME, IDC_RESULTNAME};
    for (std::size_t i = 0; i < request.names.size() && i < 3; ++i)
        win::SetDlgItemText(dlg, fields[i], request.names[i].c_str());
    // A named old file is the one to compare, not the new file's backup.
    if (!request.names.empty()) win::SendDlgItemMessage(dlg, IDC_BACKUP, win::BM_SETCHECK, 0, 0);
    // Refused files leave no pair to run: the fields hold what the history gave them.
    if (request.run && request.refused_files == 0) {
        win::HWND execute = win::GetDlgItem(dlg, IDC_EXECUTE);
        win::PostMessage(
            dlg, win::WM_COMMAND, IDC_EXECUTE,
            win::MAKELONG(static_cast<win::WORD>(reinterpret_cast<std::uintptr_t>(execute)),
                          win::BN_CLICKED));
    }
}

}  // namespace qimw
