// Test hooks of the static build of the record list library (qimmem_testing).
//
// That build starts the library when the test program loads, as libqimmem.so does for a program.
#pragma once

#include <cstddef>

// Headers taken in the header list: lists created and not yet destroyed or freed.
int LmLiveListCount();

// Global blocks the library keeps for itself: the headers, slot arrays, pools, page tables and
// pages of its two own lists, and the reserve block. They only grow; a test that counts the blocks
// a run leaves behind leaves these out.
std::size_t LmOwnBlockCount();

// Gives back every block the library's start made and clears the library state, as it is before
// the start. Lists still alive become invalid; destroy them first.
void ReleaseLibraryState();
// Releases the library state and runs the start again; true when the library is ready.
bool RestartLibrary();
