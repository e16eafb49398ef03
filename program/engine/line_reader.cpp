// The reader of one pass over an open file: each line read at its offset, from the file's bytes
// in memory where the platform has them there and no read can fail, else through the read
// window with the user asked about every failed read.
#include "engine_files.h"
#include "line_cut.h"
#include "win/win.h"

LineReader::LineReader(const Run& run, int16_t file, const char* name, int16_t line_size,
                       char* window)
    : file_(file),
      name_(name),
      line_size_(line_size),
      line_end_(TraitsOf(run, file).line_end),
      window_(window) {}
// The bytes of the line at offset, and their number: 0 at the end of the file, -1 after a
// cancelled read.
inline LineReader::Bytes LineReader::Read(int32_t offset) {
    // Behind the view, and at offsets before it or negative ones, the difference is far too large.
    const uint32_t at = static_cast<uint32_t>(offset) - view_start_;
    if (at < whole_windows_) return Bytes{view_ + at, kReadWindow};
    if (at >= last_windows_ && at <= view_size_)
        return Bytes{view_ + at, static_cast<int>(view_size_ - at)};
    return ReadAgain(offset);
}

// Read's way where the bytes are not in view: the file's next piece in memory, or a read into the
// read window. A line of a whole window is cut in view only where it ends before the window does,
// which has no NUL behind it there.
LineReader::Bytes LineReader::ReadAgain(int32_t offset) {
    win::UINT got = 0;
    view_ = win::ReadInPlace(file_, offset, static_cast<win::UINT>(kReadWindow), &got);
    whole_windows_ = 0;
    last_windows_ = UINT32_MAX;
    if (view_ != nullptr) {
        view_start_ = static_cast<uint32_t>(offset);
        view_size_ = got;
        const uint32_t window = static_cast<uint32_t>(kReadWindow);
        if (got >= window && line_size_ + 2 < kReadWindow) whole_windows_ = got - window + 1;
        if (got < window) last_windows_ = 0;
        if (whole_windows_ > 0) return Bytes{view_, kReadWindow};
        if (last_windows_ == 0) return Bytes{view_, static_cast<int>(got)};
        view_ = nullptr;  // the read below may fill the file's piece in memory afresh
    }
    if (before_asking_ != nullptr && !before_asking_(asking_context_)) return Bytes{window_, -1};
    const int16_t read = ReadAt(file_, window_, kReadWindow, offset, name_);
    if (read > 0) window_[read] = '\0';
    return Bytes{window_, read};
}

bool LineReader::Next(char* line, int32_t* offset, int16_t* length) {
    const Bytes read = Read(*offset);
    if (read.count <= 0) return false;
    int cut = 0;
    *offset += linecut::CutLine(line, line_size_, read.at, read.count, line_end_, &cut);
    if (length != nullptr) *length = static_cast<int16_t>(cut);
    return true;
}

int16_t LineReader::Count(int16_t most) {
    int16_t count = 0;
    int32_t offset = 0;
    for (; count < most; ++count) {
        const Bytes read = Read(offset);
        if (read.count <= 0) break;
        offset += linecut::LineBytes(line_size_, read.at, read.count, line_end_);
    }
    return count;
}

bool ReadNextLine(const Run& run, int16_t file, const char* name, int16_t line_size, char* window,
                  char* line, int32_t* offset) {
    return LineReader(run, file, name, line_size, window).Next(line, offset);
}
