// qimw's command line: qimw [--run] [OLD [NEW [RESULT]]], or qimw --files [FILE...] as a file
// manager calls it. The names fill the dialog's fields when it opens, as if typed, and only the
// fields they name; with --run the dialog then presses Execute.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "qimw.h"
#include "qimw_resources.h"
#include "win/backend.h"
#include "win/win.h"

namespace qimw {

struct StartRequest {
    // Old, new and result name, as many as were given, absolute.
    std::vector<std::string> names;
    bool run = false;
    // --files: the names are files chosen in a file manager, never a result.
    bool files = false;
    // How many files --files was given when they were more than two: none of them is used, and
    // the dialog says why.
    std::size_t refused_files = 0;
};

// Parses args (argv without the program name, in the host's encoding). nullopt: go on with
// request filled in. Otherwise the exit status, after the help or the version on out, or a
// message on err.
std::optional<int> ParseCommandLine(const std::vector<std::string>& args, StartRequest& request,
                                    std::ostream& out, std::ostream& err);

// Shows what ParseCommandLine said on err (UTF-8) in a stop box, for a program started from a
// desktop, where nobody reads standard error.
void ShowCommandLineProblem(const std::string& problem);
// Shows the help or the version in a box, for a program started from a desktop, which has no
// console to print them on.
void ShowCommandLineAnswer(const std::string& answer);

// The request the dialog takes up the next time it opens.
void SetStartRequest(StartRequest request);
// Called by SHEETBOX when its settings are loaded: fills the fields of the pending request and,
// for --run, posts the Execute command. The request is used once.
void FillFromStartRequest(win::HWND dlg);

// What every desktop build of the program does once its command line is read: installs backend
// (the Qt or the Windows one), registers the resources and the settings folder, runs the entry
// point with the request pending, and keeps the console on the screen after the dialog has ended.
template <class Desktop>
int RunOnDesktop(Desktop& backend, win::HINSTANCE instance, StartRequest request) {
    win::ScopedBackend scope(&backend);
    RegisterResources();
    win::RegisterProfileFolder("qimw");
    backend.SetApplicationIcon(kQimwIcon);
    SetStartRequest(std::move(request));
    // The names came in through the request, not the entry point's command line.
    char no_arguments[] = "";
    int result = WinMain(instance, nullptr, no_arguments, win::SW_SHOWNORMAL);
    backend.RunWhileConsoleOpen();
    return result;
}

}  // namespace qimw
