// The library's state, its start when it is loaded and its end when it is unloaded.
//
// The state lives in this file so that every program that uses the library, the static test build
// included, also brings in the start that builds it.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>

#include "qimmem_internal.h"
#include "win/win.h"

// Zero until the start has run: in particular no reserve exists while LMINIT runs.
void* lmReserveBlock = nullptr;
LMLIST* lmHeaderList = nullptr;
int16_t lmHeaderFreeHead = 0;
LMLIST* lmArrayList = nullptr;
int16_t lmArrayFreeHead = 0;

int16_t StartLibrary() {
    if (LMINIT() == 0) return 0;
    // Taken directly, without the out-of-memory question: a missing reserve is no reason to stop.
    lmReserveBlock = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT | win::GMEM_DDESHARE,
                                      kReserveBlockSize);
    return 1;
}

// The end frees nothing: the library's lists and reserve belong to it until the process ends.
extern "C" int16_t WEP(int16_t /*exitFlag*/) { return 1; }

#ifdef _WIN32
// Defined beside the start in start_windows.cpp; naming it here brings the start into every program
// that uses the library, the static test build included.
extern const int lmWindowsStart;
extern const int* const lmStartUsed;
const int* const lmStartUsed = &lmWindowsStart;
#else
namespace {

__attribute__((constructor)) void RunLibraryStart() {
    if (StartLibrary() != 0) return;
    // Without its lists the library cannot serve any call, so the program must not run at all;
    // 127 is the status with which the loader refuses a program.
    std::fputs(
        "libqimmem: the record list library could not start: not enough memory for its lists.\n"
        "The program cannot run.\n",
        stderr);
    std::fflush(stderr);
    ::_exit(127);
}

__attribute__((destructor)) void RunLibraryEnd() { WEP(0); }

}  // namespace
#endif
