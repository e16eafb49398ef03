// What OpenInputFile tells the file traits of each file it opens.
#pragma once

#include "engine_files.h"
#include "win/win.h"

namespace filetraits {

// Whether the file open under name is the version its first open in this run found; notes it for
// the handle. Always true outside a run.
bool SameVersion(FileWork& files, const char* name, win::HFILE file);
// Decides the traits of the file open under name, or takes those its first open in this run
// decided, and notes them for the handle.
void RecordTraits(FileWork& files, const char* name, win::HFILE file);
// Tells the user that the file changed while it was compared.
void ShowChanged(const char* name);

}  // namespace filetraits
