// Counters of the platform core, for tests and diagnostics.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace win::diag {

// Global blocks obtained and not yet freed.
std::size_t LiveGlobalBlocks();
// Files opened through OpenFile and not yet closed.
int OpenFileCount();
// The current error mode and how often SetErrorMode switched prompts off and on.
UINT CurrentErrorMode();
long ErrorModeOffCalls();
long ErrorModeOnCalls();

}  // namespace win::diag
