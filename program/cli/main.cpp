// The qim command's entry point.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define QIM_ISATTY _isatty
#else
#include <sys/ioctl.h>
#include <unistd.h>
#define QIM_ISATTY isatty
#endif

#include "qim_cli.h"
#include "win/backend.h"
#include "win/command_line.h"

int main(int argc, char** argv) {
    // Standard output and standard error speak the user's character set, and the system's error
    // texts come in the user's language. Nothing else of qim depends on the locale; where the
    // locale's parts are files of their own, loading only these two saves every run the others.
#if defined(LC_MESSAGES)
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
#else
    std::setlocale(LC_ALL, "");
#endif
    const bool terminal = QIM_ISATTY(1) != 0;
    int columns = 0;
#if defined(TIOCGWINSZ)
    winsize size{};
    if (terminal && ioctl(1, TIOCGWINSZ, &size) == 0) columns = size.ws_col;
#endif
    return qimcli::Run(win::CommandLineArguments(argc, argv), win::TerminalBackend(), std::cout,
                       std::cerr, terminal, columns);
}
