// The read cache of a file opened for reading, the same on every host.
//
// The engine reads every line by positioning and reading 255 bytes, and most of those bytes were
// read for the line before; every call into the system costs far more than a copy. So a file is
// read through a window of it held in memory, filled with one positioned read of the Env
// (Env::ReadAt) where a read needs bytes outside it. Reads that copy (_lread) and reads in place
// (ReadInPlace) fill the window by one rule, at the offset asked for, so both meet the same
// positioned reads, and a fault of the Env beneath them the same way. Windows are few and reused
// from file to file: memory the process has not touched before costs a page fault a page, far
// more than reading the file again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "win/env.h"
#include "win/types.h"
#include "win/win.h"

namespace win::host {

class ReadCache {
  public:
    static constexpr std::size_t kWindow = 64 * 1024;

    ReadCache() = default;
    ~ReadCache();
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;

    // Copies count bytes of file from *pos on into out and moves *pos behind them: the bytes
    // copied, fewer where the file ends first, or -1 with the host's error in *error when a read
    // failed before any was copied (after some, the ones copied).
    long Read(HFILE file, std::int64_t* pos, char* out, UINT count, int* error);
    // The bytes of file from offset on where they stand in the window, as win::ReadInPlace gives
    // them, *pos set as a read of count bytes there would leave it; null when count is more than
    // the window holds or the read failed. A failed read is kept for the caller's own Read at that
    // offset, which fails with it: the same read made the other way (until then a read in place
    // there gives null again without reading).
    const char* InPlace(HFILE file, std::int64_t offset, UINT count, UINT* got, std::int64_t* pos);
    // What win::ExamineTextFile tells of file, read through the window with the host's own reads
    // (no fault of a wrapping Env sees them), so that its first piece may serve the first reads.
    bool Examine(HFILE file, TextFileFacts* facts);
    // The file was written: what the window holds may be old.
    void Forget() { len_ = 0; }
    // The file is closed: its window is kept for the next file.
    void Release();

  private:
    // Fills the window with the bytes of the file from at on through env: false, with the window
    // empty and the host's error in *error, when the read fails.
    bool Fill(Env& env, HFILE file, std::int64_t at, int* error);
    // Whether the window holds count bytes from at, or those of them the file has.
    bool Holds(std::int64_t at, std::size_t count) const;

    std::unique_ptr<char[]> window_;  // kWindow bytes and room for a NUL behind them
    std::int64_t start_ = 0;
    std::size_t len_ = 0;
    bool at_end_ = false;          // the fill came up short: the window reaches the end of the file
    std::int64_t failed_at_ = -1;  // a read in place that failed there, and why
    int failed_error_ = 0;
};

}  // namespace win::host
