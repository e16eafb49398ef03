// The main dialog's own texts: the refusals of names longer than the dialog can hold.
//
// They are UTF-8, as every text that crosses the platform layer (see win.h).
#pragma once

namespace qimwtext {

extern const char* const kNameCaption;
// %s: which name (one of the labels below), %d: the limit in bytes.
// The unit in which the limit of a name is counted: bytes on Linux, UTF-16 units on Windows.
extern const char* const kNameUnit;
extern const char* const kNameTooLong;
extern const char* const kOldNameLabel;
extern const char* const kNewNameLabel;
extern const char* const kResultNameLabel;
extern const char* const kEditorNameLabel;
// %s: the derived name, %d: the limit in bytes.
extern const char* const kBackupNameTooLong;
// %s: the keys left out, %d: the limit in bytes.
extern const char* const kStoredNamesTooLong;
// The box of a command line the program cannot take, with its own line of detail behind.
extern const char* const kCommandLineCaption;
extern const char* const kCommandLineRefused;
// More files handed over than are compared at a time. %d: how many.
extern const char* const kFilesCaption;
extern const char* const kTooManyFiles;
extern const char* const kProfileCaption;
extern const char* const kProfileNotStored;  // %s: the profile's path

}  // namespace qimwtext
