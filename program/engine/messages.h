// The engine's own texts: message boxes, captions and the listing formats.
//
// They are UTF-8, as every text that crosses the platform layer (see win.h); the listing formats
// are ASCII, so the listing's bytes are the files' own.
#pragma once

namespace qimtext {

// Comparison run.
extern const char* const kBufferSizeOver;
extern const char* const kNewFileReadError;
extern const char* const kSTableError;
extern const char* const kOTableError;
extern const char* const kTableTooLarge;

// Memory blocks.
extern const char* const kOutOfMemory;
extern const char* const kMemoryCaption;

// Files.
extern const char* const kOpenCaption;
extern const char* const kNotFound;  // %s: the name
extern const char* const kTooManyOpenFiles;
extern const char* const kInUse;
extern const char* const kCannotOpen;  // %s: the name
extern const char* const kCreateCaption;
extern const char* const kCannotCreate;   // %s: the name
extern const char* const kResultIsInput;  // %s: the name
extern const char* const kReadCaption;
extern const char* const kCannotRead;  // %s: the name
extern const char* const kWriteCaption;
extern const char* const kCannotWrite;       // %s: the name
extern const char* const kChangedDuringRun;  // %s: the name
extern const char* const kTooManyLines;      // %s: the name, %d the lines it reached, %d the limit
extern const char* const kErrorNumber;       // %u: the system's error code

// Why a file or a program could not be used, by the system's error code (DOS codes and the
// layer's own beyond them): the second line of every box about a file, and of the editor's. Null
// for a code without a text of its own; the system's text or kErrorNumber stands then.
const char* ReasonText(unsigned code);

// Listing lines: %d the line number, %s its text.
extern const char* const kDeletedConsole;
extern const char* const kDeletedResult;
extern const char* const kAddedConsole;
extern const char* const kAddedResult;
extern const char* const kUnchangedConsole;
extern const char* const kUnchangedResult;
extern const char* const kClosingRule;

}  // namespace qimtext
