// The qim command: one comparison run from the command line.
//
//   qim [-b] [-d] [-q] [-o RESULT] [--line-ends=MODE] [--encoding=ENC] [--raw] OLD NEW
//   qim [-b] [-d] [-q] [-o RESULT] [--line-ends=MODE] [--encoding=ENC] [--raw] --backup NEW
//
// It sets the option words and calls RunComparison as the dialog does; its run settings take
// the line-end mode and encoding given, and an empty file as a file without lines. The console
// listing is collected and printed to standard output only when the run succeeded; the engine
// gives the result file its name only then, so a failed run prints nothing and leaves no result
// file behind (and an earlier file of that name untouched).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "win/backend.h"

namespace qimcli {

// Runs qim with args (argv without the program name, UTF-8). Message boxes go to inner (the
// terminal backend in the program); the listing goes to out, qim's own messages to err. Returns
// the exit status: 0 no differences, 1 differences, 2 trouble.
// out_is_terminal tells --color=auto whether out is a terminal; terminal_columns is its width
// (0 when unknown), for --side-by-side.
int Run(const std::vector<std::string>& args, win::Backend& inner, std::ostream& out,
        std::ostream& err, bool out_is_terminal = false, int terminal_columns = 0);

}  // namespace qimcli
