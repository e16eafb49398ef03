// Cutting one line out of a read window, in both modes and by either line end, on arbitrary bytes;
// and the SSE2 line scanning kernel against the scalar one on the same bytes.
#include <cstring>
#include <string>

#include "engine.h"
#include "engine_files.h"
#include "engine_line_scan.h"
#include "fuzz_support.h"

namespace {

// Every scan of the SSE2 kernel gives what the scalar one gives, for every length of the window.
void KernelsAgree(const char* bytes, int n, LineEnd line_end) {
    const auto sse2 = linescan::Sse2();
    if (!sse2) return;
    const linescan::Kernel scalar = linescan::Scalar();
    const std::string window(bytes, static_cast<std::size_t>(n));
    for (int count = n; count >= 0; count -= count > 40 ? 13 : 1) {
        const int length = scalar.text_length(bytes, count, line_end);
        if (sse2->text_length(bytes, count, line_end) != length)
            Broken("the kernels find different text lengths", window);
        char line[2][256];
        if (sse2->copy_text(line[0], bytes, count, line_end) != length ||
            scalar.copy_text(line[1], bytes, count, line_end) != length ||
            std::memcmp(line[0], line[1], static_cast<std::size_t>(length)) != 0)
            Broken("the kernels copy different texts", window);
        const int w = scalar.compress_text(line[1], bytes, length, count);
        if (sse2->compress_text(line[0], bytes, length, count) != w ||
            std::memcmp(line[0], line[1], static_cast<std::size_t>(w) + 1) != 0)
            Broken("the kernels compress differently", window);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int16_t line_size = static_cast<int16_t>(2 + data[0] % 249);  // 2..250
    const LineEnd line_end = data[0] & 0x80 ? LineEnd::kLf : LineEnd::kCr;
    ++data;
    --size;
    std::size_t n = std::min<std::size_t>(size, kReadWindow);
    char verbatim_window[256], compressed_window[256];
    std::memcpy(verbatim_window, data, n);
    std::memcpy(compressed_window, data, n);
    char verbatim[256], compressed[256];
    std::memset(verbatim, 0x55, sizeof verbatim);
    std::memset(compressed, 0x55, sizeof compressed);

    S_FLAG = 1;
    int16_t used_v =
        ExtractLine(verbatim, line_size, verbatim_window, static_cast<int16_t>(n), line_end);
    S_FLAG = 0;
    int16_t used_c =
        ExtractLine(compressed, line_size, compressed_window, static_cast<int16_t>(n), line_end);

    std::string window(reinterpret_cast<const char*>(data), n);
    if (n == 0) return 0;
    KernelsAgree(window.data(), static_cast<int>(n), line_end);
    if (used_v <= 0 || used_v > static_cast<int16_t>(n))
        Broken("verbatim consumed count out of range");
    if (used_c != used_v) Broken("the two modes end the line at different bytes", window);
    std::size_t len_v = strnlen(verbatim, sizeof verbatim);
    std::size_t len_c = strnlen(compressed, sizeof compressed);
    if (len_v >= static_cast<std::size_t>(line_size) ||
        len_c >= static_cast<std::size_t>(line_size))
        Broken("line longer than its buffer");
    // Verbatim text is the window's own bytes up to the first stop byte.
    if (window.compare(0, len_v, verbatim, len_v) != 0)
        Broken("verbatim text differs from the file");
    for (std::size_t i = 0; i < len_v; ++i)
        if (verbatim[i] == '\r' || verbatim[i] == 26 ||
            (verbatim[i] == '\n' && line_end == LineEnd::kLf))
            Broken("a stop byte inside the text");
    // Compressed text: no tab, no leading blank, no two blanks in a row.
    for (std::size_t i = 0; i < len_c; ++i) {
        if (compressed[i] == '\t') Broken("a tab survived compression");
        if (compressed[i] == ' ' && (i == 0 || compressed[i - 1] == ' '))
            Broken("blank run survived");
    }
    // Behind the text at most three line-end bytes were consumed.
    if (static_cast<std::size_t>(used_v) > len_v + 3)
        Broken("consumed more than the line end", window);
    for (std::size_t i = len_v; i < static_cast<std::size_t>(used_v); ++i) {
        char c = window[i];
        if (c != '\r' && c != '\n' && c != 26 && c != 0)
            Broken("consumed a byte of the next line", window);
    }
    return 0;
}
