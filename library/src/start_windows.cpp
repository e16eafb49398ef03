// The library's start and end on Windows.
//
// In qimmem.dll they run from DllMain: a start that fails refuses the load, so the system refuses
// to start any program that imports the library. In the static test build the start runs before
// main, as on other hosts.
#include <cstdio>
#include <cstdlib>

#include "qimmem_internal.h"

namespace {

constexpr const char* kCannotStart =
    "qimmem: the record list library could not start: not enough memory for its lists.\n"
    "The program cannot run.\n";

}  // namespace

extern const int lmWindowsStart = 1;

#ifdef QIMMEM_DLL

// The system's names for the two reasons (DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH).
constexpr unsigned long kProcessAttach = 1;
constexpr unsigned long kProcessDetach = 0;

extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long reason, void* /*reserved*/) {
    if (reason == kProcessAttach) {
        if (StartLibrary() != 0) return 1;
        std::fputs(kCannotStart, stderr);
        std::fflush(stderr);
        return 0;
    }
    if (reason == kProcessDetach) WEP(0);
    return 1;
}

#else

namespace {

__attribute__((constructor)) void RunLibraryStart() {
    if (StartLibrary() != 0) return;
    std::fputs(kCannotStart, stderr);
    std::fflush(stderr);
    std::_Exit(127);
}

__attribute__((destructor)) void RunLibraryEnd() { WEP(0); }

}  // namespace

#endif
