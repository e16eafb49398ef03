// Counters of the platform core, for tests and diagnostics.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace win::diag {

// Global blocks obtained and not yet freed.
std::size_t LiveGlobalBlocks();
// Blocks of the process heap (HeapAlloc) obtained and not yet freed.
std::size_t LiveHeapBlocks();
// Files opened through OpenFile and not yet closed.
int OpenFileCount();
// The current error mode: 0 when critical-error prompts are on.
UINT CurrentErrorMode();
// Makes CreateResult write through a named temporary, as on a file system without unnamed files.
void RefuseUnnamedTemporaries(bool refuse);

}  // namespace win::diag
