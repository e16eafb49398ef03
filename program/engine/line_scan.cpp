// The line scanning kernels, scalar and SSE2: where a line's text ends, its copy and its blank
// compression. Every reader's cut runs on them, for every line of every pass, so the SSE2 kernel
// settles sixteen bytes of plain text at a time; the scalar one is the rule read byte by byte,
// and finishes what is shorter than sixteen bytes for the other.
#if defined(__SSE2__) && !defined(QIM_SCALAR_LINES)
#define QIM_SSE2_LINES 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>

#include "engine_line_scan.h"

namespace linescan {
namespace {

constexpr char kCtrlZ = 26;

// The bytes that end a line's text, for each line end.
struct StopBytes {
    bool stops[2][256];
    constexpr StopBytes() : stops() {
        for (char c : {'\r', kCtrlZ, '\0'}) {
            stops[0][static_cast<unsigned char>(c)] = true;
            stops[1][static_cast<unsigned char>(c)] = true;
        }
        stops[static_cast<int>(LineEnd::kLf)][static_cast<unsigned char>('\n')] = true;
    }
};
constexpr StopBytes kStopBytes;
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// TextLength from byte k on, byte by byte.
int ScalarTextLengthFrom(const char* window, int k, int count, LineEnd line_end) {
    const bool* stops = kStopBytes.stops[static_cast<int>(line_end)];
    while (k < count && !stops[static_cast<unsigned char>(window[k])]) ++k;
    return k;
}

// CopyText from byte k on, byte by byte.
int ScalarCopyTextFrom(char* line, const char* window, int k, int count, LineEnd line_end) {
    const bool* stops = kStopBytes.stops[static_cast<int>(line_end)];
    while (k < count && !stops[static_cast<unsigned char>(window[k])]) {
        line[k] = window[k];
        ++k;
    }
    return k;
}

// The first blank-free byte of window[0..k).
int SkipLeadingBlanks(const char* window, int k) {
    int at = 0;
    while (at < k && IsBlank(window[at])) ++at;
    return at;
}

// Compresses window[at..end) into line from w on, *in_run telling whether the byte before was a
// blank; the new w.
inline int CompressBytes(char* line, int w, const char* window, int at, int end, bool* in_run) {
    for (; at < end; ++at) {
        const char c = window[at];
        if (!IsBlank(c)) {
            line[w++] = c;
            *in_run = false;
        } else if (!*in_run) {
            line[w++] = ' ';
            *in_run = true;
        }
    }
    return w;
}

// Ends a compressed line of w bytes: its trailing space goes when at least two of the window's n
// bytes follow the text, which ended at k.
int EndCompressed(char* line, int w, int k, int n) {
    if (w > 0 && line[w - 1] == ' ' && k < n - 1) --w;
    line[w] = '\0';
    return w;
}

namespace scalar {

int TextLength(const char* window, int count, LineEnd line_end) {
    return ScalarTextLengthFrom(window, 0, count, line_end);
}

int CopyText(char* line, const char* window, int count, LineEnd line_end) {
    return ScalarCopyTextFrom(line, window, 0, count, line_end);
}

int CompressText(char* line, const char* window, int k, int n) {
    bool in_run = false;
    const int w = CompressBytes(line, 0, window, SkipLeadingBlanks(window, k), k, &in_run);
    return EndCompressed(line, w, k, n);
}

}  // namespace scalar

#if QIM_SSE2_LINES
namespace sse2 {

// The stop bytes of a line end among sixteen bytes, one bit each; lf holds LF for a file whose
// lines end in LF, CR for any other. Every stop byte is Ctrl-Z or below, so a chunk of plain text
// is settled by one comparison.
unsigned StopMask(__m128i bytes, __m128i lf) {
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(kCtrlZ)), bytes);
    if (_mm_movemask_epi8(low) == 0) return 0;
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCtrlZ))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, lf)));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
// LfOf(line_end) as sixteen copies, loaded instead of spread out for every line.
alignas(16) constexpr char kLfBytes[2][16] = {{'\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                               '\r', '\r', '\r', '\r', '\r', '\r', '\r'},
                                              {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                                               '\n', '\n', '\n', '\n', '\n', '\n', '\n'}};
__m128i LfOf(LineEnd line_end) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLfBytes[static_cast<int>(line_end)]));
}

int TextLength(const char* window, int count, LineEnd line_end) {
    int k = 0;
    const __m128i lf = LfOf(line_end);
    for (; k + 16 <= count; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k));
        if (const unsigned mask = StopMask(bytes, lf); mask != 0) return k + std::countr_zero(mask);
    }
    return ScalarTextLengthFrom(window, k, count, line_end);
}

int CopyText(char* line, const char* window, int count, LineEnd line_end) {
    int k = 0;
    const __m128i lf = LfOf(line_end);
    for (; k + 16 <= count; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + k), bytes);
        if (const unsigned mask = StopMask(bytes, lf); mask != 0) return k + std::countr_zero(mask);
    }
    return ScalarCopyTextFrom(line, window, k, count, line_end);
}

// Whether sixteen bytes of text are their own blank compression, so that they can be copied as
// they stand: no tab in them, and no blank behind a blank (the byte before them was a blank when
// after_blank is set).
bool StandsCompressed(__m128i bytes, bool after_blank, unsigned* last_blank) {
    const unsigned tabs =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    const unsigned blanks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    *last_blank = blanks >> 15;
    return tabs == 0 && (blanks & (blanks << 1 | (after_blank ? 1u : 0u))) == 0;
}

int CompressText(char* line, const char* window, int k, int n) {
    int at = SkipLeadingBlanks(window, k);
    int w = 0;
    bool in_run = false;
    while (at < k) {
        // Most text has no tab and no run of blanks; sixteen bytes of such text are copied whole.
        if (at + 16 <= k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at));
            if (unsigned last = 0; StandsCompressed(bytes, in_run, &last)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + w), bytes);
                w += 16;
                at += 16;
                in_run = last != 0;
                continue;
            }
        }
        const int end = std::min(at + 16, k);
        w = CompressBytes(line, w, window, at, end, &in_run);
        at = end;
    }
    return EndCompressed(line, w, k, n);
}

}  // namespace sse2

// The kernel this build uses.
namespace built = sse2;
#else
namespace built = scalar;
#endif

}  // namespace

Kernel Scalar() { return Kernel{scalar::TextLength, scalar::CopyText, scalar::CompressText}; }

std::optional<Kernel> Sse2() {
#if QIM_SSE2_LINES
    return Kernel{sse2::TextLength, sse2::CopyText, sse2::CompressText};
#else
    return std::nullopt;
#endif
}

int TextLength(const char* window, int count, LineEnd line_end) {
    return built::TextLength(window, count, line_end);
}
int CopyText(char* line, const char* window, int count, LineEnd line_end) {
    return built::CopyText(line, window, count, line_end);
}
int CompressText(char* line, const char* window, int k, int n) {
    return built::CompressText(line, window, k, n);
}

}  // namespace linescan
