// qimw's command line: qimw [--run] [OLD [NEW [RESULT]]]. The names fill the dialog's fields when
// it opens, as if typed; with --run the dialog then presses Execute.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "win/win.h"

namespace qimw {

struct StartRequest {
    // Old, new and result name, as many as were given, absolute and in code page 932.
    std::vector<std::string> names;
    bool run = false;
};

// Parses args (argv without the program name, in the host's encoding). nullopt: go on with
// request filled in. Otherwise the exit status, after the help or the version on out, or a
// message on err.
std::optional<int> ParseCommandLine(const std::vector<std::string>& args, StartRequest& request,
                                    std::ostream& out, std::ostream& err);

// Shows what ParseCommandLine said on err (UTF-8) in a stop box, for a program started from a
// desktop, where nobody reads standard error.
void ShowCommandLineProblem(const std::string& problem);

// The request the dialog takes up the next time it opens.
void SetStartRequest(StartRequest request);
// Called by SHEETBOX when its settings are loaded: fills the fields of the pending request and,
// for --run, posts the Execute command. The request is used once.
void FillFromStartRequest(win::HWND dlg);

}  // namespace qimw
