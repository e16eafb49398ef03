// Test hooks of the static build of the record list library (qimmem_testing).
//
// That build starts the library when the test program loads, as libqimmem.so does for a program.
#pragma once

// Headers taken in the header list: lists created and not yet destroyed or freed.
int LmLiveListCount();

// Gives back every block the library's start made and clears the library state, as it is before
// the start. Lists still alive become invalid; destroy them first.
void ReleaseLibraryState();
// Releases the library state and runs the start again; true when the library is ready.
bool RestartLibrary();
