// The program's own command line, in the form the program keeps names in.
#pragma once

#include <string>
#include <vector>

namespace win {

// The arguments behind the program's name. On Windows they come from the system's wide command
// line, in UTF-8: the argv of main holds them in the ANSI code page, which cannot spell every name
// (and on a Japanese system spells them in code page 932). Elsewhere they are argv's own bytes.
#ifdef _WIN32
std::vector<std::string> CommandLineArguments(int argc, char** argv);
#else
inline std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

}  // namespace win
