// The qim command's entry point.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "qim_cli.h"
#include "win/backend.h"

int main(int argc, char** argv) {
    // Standard output and standard error speak the user's character set.
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    return qimcli::Run(args, win::TerminalBackend(), std::cout, std::cerr);
}
