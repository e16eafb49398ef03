// Reading a file line by line: the cut of one line out of a read window, and the reader of one
// pass over an open file.
#pragma once

#include <cstdint>

#include "engine_line_scan.h"

struct Run;

// Size of the read window of every reader: a line is read by positioning at its offset and
// reading this many bytes, into a window that has room for one byte more.
constexpr int16_t kReadWindow = 255;

// One step of the reading loop of every reader: reads the window at *offset and cuts the line that
// begins there into line (line_size bytes). False at the end of the file or after a cancelled
// read, with *offset unchanged; otherwise *offset has moved past the line.
bool ReadNextLine(const Run& run, int16_t file, const char* name, int16_t line_size, char* window,
                  char* line, int32_t* offset);

// The reading loop of one pass over an open file: every step is ReadNextLine's, with what holds
// for the whole pass looked up once, the file's line end and, where no read can fail, where the
// file's bytes stand in memory (see win::ReadInPlace): its lines are then cut there, a window of
// the file at a time, with the same result as from a read window. Nothing else may use the file
// while its reader is in use, the run that opened it. window is the caller's read window
// (kMaxLineSize bytes).
class LineReader {
  public:
    LineReader(const Run& run, int16_t file, const char* name, int16_t line_size, char* window);
    // ReadNextLine's step; *length, when asked for, is the line's length without its NUL.
    bool Next(char* line, int32_t* offset, int16_t* length = nullptr);
    // The number of lines from the start of the file to its end, or most if that comes first:
    // the steps of Next, from offset 0, without cutting the lines out. The same reads are made.
    int16_t Count(int16_t most);
    // Has hook called before a read that may ask the user (one whose bytes could not be had in
    // memory, which a read that fails never has): a caller that holds back what it owes the user
    // hands it over first. A hook that says false makes that read count as cancelled. It is
    // called with context.
    void CallBeforeAsking(bool (*hook)(void* context), void* context) {
        before_asking_ = hook;
        asking_context_ = context;
    }

  private:
    struct Bytes {
        const char* at;
        int count;
    };
    Bytes Read(int32_t offset);
    Bytes ReadAgain(int32_t offset);
    int16_t file_;
    const char* name_;
    int16_t line_size_;
    LineEnd line_end_;
    char* window_;
    // Bytes of the file from view_start_ on that stand in memory, view_size_ of them: a whole read
    // window of them at the first whole_windows_ offsets, and from last_windows_ on a window that
    // reaches the end of the file.
    const char* view_ = nullptr;
    uint32_t view_start_ = 0;
    uint32_t view_size_ = 0;
    uint32_t whole_windows_ = 0;
    uint32_t last_windows_ = UINT32_MAX;
    bool (*before_asking_)(void*) = nullptr;
    void* asking_context_ = nullptr;
};

// Cuts one line out of the window (count bytes, room for one more) into line, a buffer of
// line_size bytes, normalised as S_FLAG says. The text ends at CR, Ctrl-Z or NUL (and at LF when
// line_end is kLf) or after line_size - 1 bytes; behind it at most one CR, then one LF, then one
// Ctrl-Z are consumed. Returns the number of window bytes consumed.
int16_t ExtractLine(char* line, int16_t line_size, char* window, int16_t count,
                    LineEnd line_end = LineEnd::kCr);
