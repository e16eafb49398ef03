// The cut of one line out of a window, shared by ExtractLine and the line reader: the rule around
// the scanning kernels, inline so that every reader's loop has it in place.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine.h"
#include "engine_line_scan.h"

namespace linecut {

constexpr char kCtrlZ = 26;

// The window bytes a line consumes, its text ending at k: a NUL of the file is the line's end on
// its own, and anything behind it starts the next line; else at most one CR, then one LF, then
// one Ctrl-Z are consumed behind the text.
inline int16_t ConsumedWith(const char* window, int k, int n) {
    if (k < n && window[k] == '\0') return static_cast<int16_t>(k + 1);
    if (window[k] == '\r') ++k;
    if (window[k] == '\n') ++k;
    if (window[k] == kCtrlZ) ++k;
    return static_cast<int16_t>(k);
}

// The blank-compression half of CutLine.
inline int16_t CutCompressed(char* line, const char* window, int most, int n, LineEnd line_end,
                             int* length) {
    const int k = linescan::TextLength(window, most, line_end);
    *length = linescan::CompressText(line, window, k, n);
    return ConsumedWith(window, k, n);
}

// ExtractLine on a window whose byte n is a NUL already, or is never reached: the text ends after
// at most line_size - 1 bytes and the line end takes at most three more, so a window of more than
// line_size + 2 bytes is never read at its end. It only reads the window. *length is the line's
// length.
inline int16_t CutLine(char* line, int line_size, const char* window, int n, LineEnd line_end,
                       int* length) {
    // The text ends at a stop byte or after line_size - 1 window bytes, in both modes, so that
    // both modes end every line at the same byte and the report (which reads verbatim) lists the
    // very lines that were compared.
    const int most = std::min(line_size - 1, n);
    if (S_FLAG == 0) return CutCompressed(line, window, most, n, line_end, length);
    const int k = linescan::CopyText(line, window, most, line_end);
    line[k] = '\0';
    *length = k;
    return ConsumedWith(window, k, n);
}

// What CutLine consumes, found without cutting the line: the text ends at the same byte in both
// modes.
inline int16_t LineBytes(int line_size, const char* window, int n, LineEnd line_end) {
    return ConsumedWith(window, linescan::TextLength(window, std::min(line_size - 1, n), line_end),
                        n);
}

}  // namespace linecut
