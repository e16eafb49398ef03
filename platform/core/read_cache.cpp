/*
 * Serves positioned reads of a file from one window of bytes, refilled at the offset asked for
 * when the window cannot answer. Copying reads and reads in place share the same check and fill,
 * and so the window's start, length and end mark. A failure met in place is remembered for the
 * next copying read at that offset. Windows of released caches wait in a shared list for later
 * fills.
 */
#include "read_cache.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "win/env.h"
#include "win/text.h"

namespace win::host {
namespace {

// The windows of closed files kept for the next ones.
constexpr std::size_t kSpareWindows = 4;
std::vector<std::unique_ptr<char[]>> g_spare_windows;

}  // namespace

ReadCache::~ReadCache() = default;

void ReadCache::Release() {
    if (window_ && g_spare_windows.size() < kSpareWindows)
        g_spare_windows.push_back(std::move(window_));
    window_.reset();
    len_ = 0;
}

bool ReadCache::Fill(Env& env, HFILE file, std::int64_t at, int* error) {
    if (!window_) {
        if (g_spare_windows.empty()) {
            // Filled by the read, with room for the NUL behind the end of the file.
            window_ = std::make_unique_for_overwrite<char[]>(kWindow + 1);
        } else {
            window_ = std::move(g_spare_windows.back());
            g_spare_windows.pop_back();
        }
    }
    const long n = env.ReadAt(file, window_.get(), static_cast<UINT>(kWindow), at, error);
    start_ = at;
    len_ = n < 0 ? 0 : static_cast<std::size_t>(n);
    // A short read counts as reaching the end of the file, so requests running past it need no new
    // read; a failed one leaves length 0, which Holds refuses.
    at_end_ = n >= 0 && len_ < kWindow;
    window_[len_] = '\0';
    return n >= 0;
}

bool ReadCache::Holds(std::int64_t at, std::size_t count) const {
    const std::int64_t end = start_ + static_cast<std::int64_t>(len_);
    // at may equal end: with a 100-byte file held whole, a read at 100 is answered as end of file
    // without a fill.
    if (len_ == 0 || at < start_ || at > end) return false;
    return at + static_cast<std::int64_t>(count) <= end || at_end_;
}

long ReadCache::Read(HFILE file, std::int64_t* pos, char* out, UINT count, int* error) {
    // The kept failure is spent here whether or not the offset matches, so a retry goes to the
    // file again.
    if (failed_at_ >= 0) {
        const bool same = failed_at_ == *pos;
        failed_at_ = -1;
        if (same) {
            *error = failed_error_;
            return -1;
        }
    }
    UINT done = 0;
    while (done < count) {
        const std::size_t want = std::min<std::size_t>(count - done, kWindow);
        if (!Holds(*pos, want) && !Fill(CurrentEnv(), file, *pos, error))
            return done > 0 ? static_cast<long>(done) : -1;
        // With 100 bytes held up to the file's end, a read of 255 at 90 takes min(255, 10) = 10
        // and stops.
        const std::size_t take = std::min(want, len_ - static_cast<std::size_t>(*pos - start_));
        std::memcpy(out + done, window_.get() + (*pos - start_), take);
        done += static_cast<UINT>(take);
        *pos += static_cast<std::int64_t>(take);
        if (take < want) break;  // the end of the file
    }
    return static_cast<long>(done);
}

const char* ReadCache::InPlace(HFILE file, std::int64_t offset, UINT count, UINT* got,
                               std::int64_t* pos) {
    if (failed_at_ >= 0) {
        if (failed_at_ == offset) return nullptr;  // still for the caller's own read to meet
        failed_at_ = -1;
    }
    if (offset < 0 || count > kWindow) return nullptr;
    int error = 0;
    if (!Holds(offset, count) && !Fill(CurrentEnv(), file, offset, &error)) {
        failed_at_ = offset;
        failed_error_ = error;
        return nullptr;
    }
    const std::size_t at = static_cast<std::size_t>(offset - start_);
    // All that is held from offset on, which may be more or less than count.
    const std::size_t have = len_ - at;
    // What a positioned read of count bytes would leave: the position behind the bytes read.
    *pos = offset + static_cast<std::int64_t>(std::min<std::size_t>(count, have));
    *got = static_cast<UINT>(have);
    return window_.get() + at;
}

bool ReadCache::Examine(HFILE file, TextFileFacts* facts) {
    *facts = TextFileFacts{};
    TextEncodingDetector detector;
    int error = 0;
    // Each piece overwrites the one before, so the window still starts at 0 afterwards only if the
    // first piece was enough.
    for (std::int64_t at = 0;; at += static_cast<std::int64_t>(len_)) {
        if (!Fill(HostEnv(), file, at, &error)) return false;
        if (len_ == 0) break;
        detector.Feed(std::string_view(window_.get(), len_));
        // Nothing further can change what is known.
        if (detector.Settled() || at_end_) break;
    }
    facts->encoding = detector.Result();
    return true;
}

}  // namespace win::host
