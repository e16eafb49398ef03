// The table of the files open on the host, which files.cpp and results.cpp share.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "read_cache.h"
#include "win/types.h"
#include "win/win.h"

namespace win::host {

constexpr int kFirstHandle =
    5;  // 0 means "no file" to callers; keep clear of the DOS standard handles
constexpr int kMaxHandles = 250;

enum class Placing {
    kNone,     // an ordinary file of OpenFile
    kUnnamed,  // an unnamed file in the target's folder, linked to its name when kept
    kNamed,    // a named temporary there, renamed when kept
    kInPlace,  // the target itself
};

struct OpenedFile {
    int fd = -1;
    bool seekable = true;
    std::int64_t pos = 0;  // the file position as callers see it
    host::ReadCache cache;
    // Opened for reading alone: nothing of ours changes the file while it is open.
    bool read_only = false;
    // Writes collected into reserved space: wbuf holds the bytes of [wbuf_start, wbuf_start +
    // size), and the disk has room up to reserved_end.
    bool may_reserve = false;
    std::string wbuf;
    std::int64_t wbuf_start = 0;
    std::int64_t reserved_end = 0;
    // How far a reservation reached, or may have reached when it failed part of the way: what
    // lies behind the file's end up to there is given back at close.
    std::int64_t reservation_top = 0;
    bool write_error = false;
    // A result file (CreateResult): how it becomes the file of its name.
    Placing placing = Placing::kNone;
    std::string target;  // the name, links followed
    std::string named;   // the named temporary, where the host has no unnamed ones
    // A regular file written in place is cut to this length only when it is kept: until then the
    // bytes behind it are the earlier file's. -1 for every other file.
    std::int64_t logical_end = -1;
    bool written_into = false;  // and its earlier bytes no longer whole
};

extern std::vector<std::unique_ptr<OpenedFile>> g_files;
extern int g_open_count;
// The host's error behind the last failure that OpenFile or CreateResult reported, for its text.
extern int g_last_errno;

OpenedFile* Lookup(HFILE h);
// Enters a file opened on the host into the handle table, in its first free slot.
HFILE AddHandle(int fd, const struct stat& st, UINT style);
// Writes the collected bytes to the file. False when the file refused them.
bool Flush(OpenedFile* f);
// Gives back the reserved space behind the end of the file.
void ReleaseReservation(OpenedFile* f);
WORD DosErrorFromErrno(int err, const std::string& path);
// Fails an open with code in of, the host's error of HostFailure kept for its text.
HFILE Fail(OFSTRUCT* of, WORD code);
// A failure of the host: its code, the error kept for its text.
WORD HostFailure(int err, const std::string& path);
// Begins of as an open of name fills it: cleared, its size set, the name in it. False without a
// name, which no open finds.
bool StartOpen(OFSTRUCT* of, LPCSTR name);
// The null device reads as a file without lines.
bool IsNullDevice(const struct stat& st);

}  // namespace win::host
