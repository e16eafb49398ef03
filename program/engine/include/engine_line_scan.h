// The scans every line cut is made of: where a line's text ends, that text copied on the way,
// and its blank compression. Two kernels give the same results: a scalar one, byte by byte, and
// an SSE2 one, sixteen bytes at a time. The build uses the SSE2 one where the processor has it,
// unless it is configured with the scalar one only (QIM_SCALAR_LINES).
#pragma once

#include <cstdint>
#include <optional>

// How a file ends its lines: kCr, CR (a CR LF pair is one line end and a lone LF is text); kLf,
// LF as well as CR (a CR LF pair is still one line end).
enum class LineEnd : uint8_t { kCr, kLf };

namespace linescan {

// The number of bytes before the first stop byte of line_end (CR, Ctrl-Z, NUL, and LF for kLf)
// in window[0..count), or count. Reads no byte behind them.
int TextLength(const char* window, int count, LineEnd line_end);
// TextLength, with the bytes before the stop byte copied to line on the way; line[0..count) may
// be written behind them too.
int CopyText(char* line, const char* window, int count, LineEnd line_end);
// The text window[0..k) with blank compression, into line: leading blanks and tabs dropped, each
// run of them written as one space, and a trailing space dropped when at least two of the
// window's n bytes follow the text; then a NUL. Returns the line's length.
int CompressText(char* line, const char* window, int k, int n);

// One kernel's three scans, for holding the kernels against each other.
struct Kernel {
    int (*text_length)(const char* window, int count, LineEnd line_end);
    int (*copy_text)(char* line, const char* window, int count, LineEnd line_end);
    int (*compress_text)(char* line, const char* window, int k, int n);
};
Kernel Scalar();
// The SSE2 kernel; none in a build without it.
std::optional<Kernel> Sse2();

}  // namespace linescan
