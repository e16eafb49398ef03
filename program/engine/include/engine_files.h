// File access and memory blocks: the engine's only way to files and memory, and (through
// engine_lines.h) to the lines of a file.
//
// Every failing operation talks to the user itself in a modal message box owned by the active
// window, offering Retry and Cancel where a retry can help; callers see only a handle, a count
// or a failure value. Critical-error prompts are off during each file operation and back on
// before it returns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine_lines.h"
#include "win/text.h"
#include "win/win.h"

struct Run;

// A zero-filled block of size bytes; asks Retry/Cancel while the platform refuses it. Null after
// Cancel. Released with win::GlobalFree.
void* AllocBlock(uint32_t size);

// Tells the user that a table would outgrow what the engine's tables may hold: the message of
// every stage that refuses a file too long for it.
void ShowTableTooLarge();
// The same for a file of more lines than limit, which is named with the count it reached (one
// more than the limit: the rest is not read) and the limit on a second line.
void ShowTableTooLarge(const char* name, int limit);

// 0 when an ordinary file matches name (which may hold wildcards), -1 if not.
int16_t FileExists(const char* name);

// The file opened for reading, or -1. A missing, unopenable or empty file fails; only the empty
// file fails without a message, and it fails only when the run settings do not take an empty
// file as one without lines. The file's traits are decided as it opens (see FileTraits).
int16_t OpenInputFile(Run& run, const char* name, int16_t mode);

// What is decided about an input file: its line end, from the run settings' mode alone, and the
// encoding its lines are shown in, from the settings or the file's bytes.
struct FileTraits {
    LineEnd line_end = LineEnd::kCr;
    win::TextEncoding encoding = win::TextEncoding::kCp932;
};

// What the file functions keep for a run: the traits of its open input files and, between
// BeginFileTraits and EndFileTraits, what its first open of each file decided and found.
struct FileWork {
    // The traits of the open input files, by handle; an entry stands until its handle is opened
    // again.
    std::vector<std::pair<int16_t, FileTraits>> open_traits;
    // While the run lasts, the traits decided for each name.
    bool keep_traits = false;
    std::vector<std::pair<std::string, FileTraits>> named_traits;
    // While the run lasts, the version of each file that its first open found, by name, and the
    // version of each open input file, by handle: a later pass over another version would list
    // lines of one version under the numbers of the other.
    std::vector<std::pair<std::string, win::FileIdentity>> named_versions;
    std::vector<std::pair<int16_t, win::FileIdentity>> open_versions;
    // The platform's count of boxes shown and answered with Retry, as the run began.
    win::DWORD boxes_before_run = 0;
    win::DWORD retries_before_run = 0;
};

// The traits OpenInputFile decided for a file the run has open; the defaults for a handle it did
// not open.
FileTraits TraitsOf(const Run& run, int16_t file);

// Between these two calls a file's traits are decided once, when it is first opened, and every
// later open of that name gets the same: a run calls them around its stages, so that every pass
// over a file shows it in the same encoding even if the file changes meanwhile. Outside them each
// open decides afresh.
// They also keep the version of each file that its first open found: a later open of another
// version (its identity, length or time of last write differ) tells the user and fails.
void BeginFileTraits(Run& run);
void EndFileTraits(Run& run);
// Whether the open input file is still the version its open found; when not, the user is told
// and false comes back. Always true outside a run.
bool InputUnchanged(Run& run, int16_t file, const char* name);
// Whether a message box has been shown since BeginFileTraits: the run has met trouble and failed,
// even where a retry mended it.
bool RunHadTrouble(const Run& run);
// Whether every box since BeginFileTraits was answered with Retry, and so mended: a retry that
// fails again shows its box once more. The listing then holds what it should.
bool RunTroubleMended(const Run& run);

// The result file opened for writing, as win::CreateResult makes it, or -1.
int16_t CreateResultFile(const char* name);
// Ends the result file: keep gives it its name, and false tells that this failed (the user has
// been told); otherwise the earlier file of that name stays as it was.
bool CloseResultFile(int16_t file, bool keep, const char* name);

// Reads up to count bytes at offset (-1: the current position). Bytes read, 0 at the end of the
// file, -1 after the user cancelled a failed read. name is shown in the failure message.
int16_t ReadAt(int16_t file, char* buffer, int16_t count, int32_t offset, const char* name);

// Writes count bytes at offset (-1: the current position). 0 when all were written, -1 after
// the user cancelled a failed write. A retry writes the whole record again from where it began.
int16_t WriteAt(int16_t file, const char* data, int16_t count, int32_t offset, const char* name);
// Writes count records in one piece at the file's position, asking the user nothing: they stand
// one after the other in data, record i ending at ends[i]. The number of records written whole;
// the file's position then stands behind the last of them, and a record the disk took only part
// of is cut off again when it ended the file, so that it can be written again with WriteAt.
int32_t WriteRecords(int16_t file, const char* data, const int32_t* ends, int32_t count);
