// The line scanning kernels, held against what each scan must give and against each other: the
// SSE2 kernel works in chunks of sixteen bytes and finishes with the scalar one, so the cases
// put stop bytes, blanks and tabs on both sides of every chunk border.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_line_scan.h"

namespace {

using linescan::Kernel;

// The kernels this build has, each with its name.
std::vector<std::pair<const char*, Kernel>> Kernels() {
    std::vector<std::pair<const char*, Kernel>> kernels{{"scalar", linescan::Scalar()}};
    if (const auto sse2 = linescan::Sse2()) kernels.emplace_back("sse2", *sse2);
    return kernels;
}

std::string Text(int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += static_cast<char>('a' + k % 26);
    return text;
}

// What a kernel's scans give for one window, each in a buffer of exactly the size it may use, so
// that a sanitizer build sees any byte read or written outside it.
struct Scanned {
    int length = 0;
    std::string copied;      // CopyText's text
    std::string compressed;  // CompressText's line up to its NUL
    bool operator==(const Scanned&) const = default;
};

Scanned Scan(const Kernel& kernel, const std::string& bytes, LineEnd line_end) {
    const int count = static_cast<int>(bytes.size());
    const std::vector<char> window(bytes.begin(), bytes.end());
    Scanned got;
    got.length = kernel.text_length(window.data(), count, line_end);
    // Behind the buffer the scan may use, a guard: nothing may be written there.
    std::vector<char> line(static_cast<std::size_t>(count) + 16, 'G');
    const int copied = kernel.copy_text(line.data(), window.data(), count, line_end);
    EXPECT_EQ(copied, got.length) << "copying ends where the length says";
    got.copied.assign(line.data(), static_cast<std::size_t>(copied));
    EXPECT_EQ(std::string(line.data() + count, 16), std::string(16, 'G'))
        << "the copy wrote behind the window's count";
    // Compression takes the text the length found, as every cut gives it.
    std::vector<char> compressed(static_cast<std::size_t>(got.length) + 1, 'G');
    const int w = kernel.compress_text(compressed.data(), window.data(), got.length, count);
    EXPECT_EQ(compressed[static_cast<std::size_t>(w)], '\0');
    got.compressed.assign(compressed.data(), static_cast<std::size_t>(w));
    return got;
}

struct Case {
    const char* name;
    std::string window;
    LineEnd line_end;
    int length;              // bytes before the first stop byte
    std::string compressed;  // the text up to there, blank compressed
};

TEST(LineScan, EachKernelGivesWhatTheScansMustGive) {
    const std::string t16 = Text(16);
    const std::string t15 = Text(15);
    const std::string t249 = Text(249);
    const Case cases[] = {
        {"empty", "", LineEnd::kCr, 0, ""},
        {"stop first", "\rabc", LineEnd::kCr, 0, ""},
        {"text shorter than a chunk", "abc\r\n", LineEnd::kCr, 3, "abc"},
        {"stop at the chunk's last byte", t15 + "\r" + t16, LineEnd::kCr, 15, t15},
        {"stop at the next chunk's first byte", t16 + "\x1a" + t15, LineEnd::kCr, 16, t16},
        {"stop after two chunks", t16 + t16 + std::string(1, '\0') + "x", LineEnd::kCr, 32,
         t16 + t16},
        {"exactly one chunk, no stop", t16, LineEnd::kCr, 16, t16},
        {"one byte behind a chunk", t16 + "q", LineEnd::kCr, 17, t16 + "q"},
        {"a whole line of text", t249, LineEnd::kCr, 249, t249},
        {"lf is text under cr", "ab\ncd\r", LineEnd::kCr, 5, "ab\ncd"},
        {"lf stops under lf", t16 + "ab\ncd", LineEnd::kLf, 18, t16 + "ab"},
        // Bytes just above Ctrl-Z, control bytes below it that stop nothing, and lead bytes of
        // code page 932, which compare as large unsigned bytes.
        {"near the stop bytes", "\x1b\x01\x19\x0c\x0e\x1a", LineEnd::kCr, 5,
         "\x1b\x01\x19\x0c\x0e"},
        {"lead bytes", "\x81\x40\x9f\xfc\xe0\x5c\xff\x80 \x95\x5c\x81\x81\x81\x81\x81\x81\r",
         LineEnd::kCr, 17, "\x81\x40\x9f\xfc\xe0\x5c\xff\x80 \x95\x5c\x81\x81\x81\x81\x81\x81"},
        // Blank compression: runs across a chunk border, a tab in a chunk of text, a blank as the
        // last byte of a chunk and another as the first of the next.
        {"blank run across the border", Text(14) + "    " + t16 + "\r\n", LineEnd::kCr, 34,
         Text(14) + " " + t16},
        {"tab inside a chunk", "abcdefg\thijklmnopq\r\n", LineEnd::kCr, 18, "abcdefg hijklmnopq"},
        {"blank ends one chunk and begins the next", t15 + "  " + t15 + "\r\n", LineEnd::kCr, 32,
         t15 + " " + t15},
        {"single blanks stand", "a b c d e f g h i j k l\r\n", LineEnd::kCr, 23,
         "a b c d e f g h i j k l"},
        {"leading blanks over a chunk", std::string(20, ' ') + "\t x\r\n", LineEnd::kCr, 23, "x"},
        {"only blanks", " \t \t" + std::string(30, ' ') + "\r\n", LineEnd::kCr, 34, ""},
        // A trailing blank goes only when two window bytes follow the text.
        {"trailing blank, two bytes behind", t16 + "a  \r\n", LineEnd::kCr, 19, t16 + "a"},
        {"trailing blank, one byte behind", t16 + "a  \r", LineEnd::kCr, 19, t16 + "a "},
        {"trailing blank at the window's end", t16 + "a \t", LineEnd::kCr, 19, t16 + "a "},
    };
    for (const auto& [kernel_name, kernel] : Kernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kernel_name << ": " << c.name);
            const Scanned got = Scan(kernel, c.window, c.line_end);
            EXPECT_EQ(got.length, c.length);
            EXPECT_EQ(got.copied, c.window.substr(0, static_cast<std::size_t>(c.length)));
            EXPECT_EQ(got.compressed, c.compressed);
        }
    }
}

// Random windows of every kind of byte, of lengths around the chunk size and a whole line: the
// SSE2 kernel gives exactly what the scalar one gives.
TEST(LineScan, Sse2KernelGivesWhatTheScalarOneGives) {
    const auto sse2 = linescan::Sse2();
    if (!sse2) GTEST_SKIP() << "this build has the scalar kernel only";
    const Kernel scalar = linescan::Scalar();
    const char bytes[] = {'a',    'Z',    ' ',    '\t',   '\x81', '\x9f', '\xe0', '\xff',
                          '\x80', '\x1b', '\x01', '\x19', '\r',   '\n',   '\x1a', '\0'};
    const int lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 248, 249, 250, 255};
    std::mt19937 random(19);
    for (int round = 0; round < 6000; ++round) {
        const int count =
            round % 2 ? lengths[random() % std::size(lengths)] : static_cast<int>(random() % 256);
        // Mostly text and blanks in runs, so that chunks without a stop byte are common; a stop
        // byte now and then, more often in some windows than in others.
        const unsigned stop_odds = 1 + random() % 80;
        std::string window;
        while (static_cast<int>(window.size()) < count) {
            const std::size_t run = 1 + random() % (random() % 3 ? 4 : 24);
            const unsigned kind = random() % 4;
            for (std::size_t k = 0; k < run && static_cast<int>(window.size()) < count; ++k) {
                char c = kind == 0   ? ' '
                         : kind == 1 ? bytes[2 + random() % 2]
                                     : bytes[random() % 12];
                if (random() % stop_odds == 0) c = bytes[12 + random() % 4];
                window += c;
            }
        }
        for (LineEnd line_end : {LineEnd::kCr, LineEnd::kLf}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " bytes");
            ASSERT_EQ(Scan(*sse2, window, line_end), Scan(scalar, window, line_end));
        }
    }
}

}  // namespace
