// Cutting lines out of the read window, in both modes and by both line ends.
#include <cstring>
#include <random>
#include <string>

#include "engine_files.h"
#include "engine_test_support.h"

namespace {

enum Mode { kVerbatim, kCompress };

struct Case {
    const char* name;
    Mode mode;
    std::string window;
    std::string line;
    int consumed;
    LineEnd line_end = LineEnd::kCr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The window bytes a line takes whose text stops at byte k, by the rule read byte by byte: its
// text, then a NUL alone, or else a CR, an LF and a Ctrl-Z, each at most once and in that order.
int BytesTaken(const std::string& window, int k) {
    const int count = static_cast<int>(window.size());
    if (k < count && window[k] == '\0') return k + 1;
    int taken = k;
    if (taken < count && window[taken] == '\r') ++taken;
    if (taken < count && window[taken] == '\n') ++taken;
    if (taken < count && window[taken] == '\x1a') ++taken;
    return taken;
}

class ExtractLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractLineCases, CutsAndNormalises) {
    const Case& c = GetParam();
    S_FLAG = c.mode == kCompress ? 0 : 1;
    // What a reader reads at the line's offset: at most 255 bytes, in a window one byte larger.
    const std::string bytes = c.window.substr(0, kReadWindow);
    char window[kReadWindow + 1];
    std::memset(window, 'W', sizeof window);
    std::memcpy(window, bytes.data(), bytes.size());
    char line[kMaxLineSize];
    std::memset(line, 'L', sizeof line);
    int consumed = ExtractLine(line, 250, window, static_cast<int16_t>(bytes.size()), c.line_end);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(std::string(line), c.line);
    EXPECT_EQ(window[bytes.size()], '\0') << "the window is closed by a NUL behind its bytes";
}

const std::string k300(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    BothModes, ExtractLineCases,
    ::testing::Values(
        Case{"BlankRunsCompressed", kCompress, "  a \t b  \r\nnext", "a b", 11},
        Case{"BlankRunsVerbatim", kVerbatim, "  a \t b  \r\nnext", "  a \t b  ", 11},
        Case{"OnlyBlanksGiveEmptyLine", kCompress, " \t \t\r\nnext", "", 6},
        Case{"LastLineKeepsFinalBlank", kCompress, "abc ", "abc ", 4},
        Case{"FinalBlankGoesBeforeCrLf", kCompress, "abc \r\n", "abc", 6},
        Case{"LoneCrKeepsFinalBlank", kCompress, "abc \r", "abc ", 5},
        Case{"LoneCtrlZKeepsFinalBlank", kCompress, "abc \x1a", "abc ", 5},
        Case{"LongLineCutAfter249Bytes", kVerbatim, k300, k300.substr(0, 249), 249},
        Case{"LongLineCutAfter249BytesCompressed", kCompress, k300, k300.substr(0, 249), 249},
        // Leading blanks are skipped no further than the line's limit either, so both modes end
        // the line at the same byte.
        Case{"252BlanksCompressed", kCompress, Blanks(252) + "abc\r\n", "", 249},
        Case{"252BlanksVerbatim", kVerbatim, Blanks(252) + "abc\r\n", Blanks(249), 249},
        Case{"ThreeBlanksThenText", kCompress, "   abc\r\n", "abc", 8},
        Case{"LoneLfStaysInText", kVerbatim, "a\nb\r\n", "a\nb", 5},
        Case{"CrLfCtrlZAllConsumed", kVerbatim, "abc\r\n\x1a", "abc", 6},
        Case{"SecondCtrlZStays", kVerbatim, "abc\r\n\x1a\x1a", "abc", 6},
        Case{"CtrlZAloneIsEmptyLine", kVerbatim,
             "\x1a"
             "abc",
             "", 1},
        Case{"LfBeforeCrNotConsumed", kVerbatim, "abc\n\r", "abc\n", 5},
        // A NUL of the file ends the line alone; what follows it starts the next line.
        Case{"NulEndsText", kVerbatim, std::string("abc\0def", 7), "abc", 4},
        Case{"NulAtStartIsEmptyLine", kVerbatim, std::string("\0\r\n", 3), "", 1},
        Case{"NulTakesNoCrLfWithIt", kCompress, std::string("ab \0\r\n", 6), "ab", 4},
        Case{"NulAfterFullLine", kVerbatim, std::string(249, 'y') + std::string("\0z", 2),
             std::string(249, 'y'), 250},
        Case{"CrBeforeNulConsumedAlone", kVerbatim, std::string("abc\r\0", 5), "abc", 4},
        Case{"TabsCompressToOneBlank", kCompress, "a\t\t\tb\r\n", "a b", 7},
        Case{"DoubleByteTextUntouched", kCompress, "\x95\x5c  \xb1\r\n", "\x95\x5c \xb1", 7},
        // LF as a line end: it stops the text like CR, and one LF, then one Ctrl-Z are consumed.
        Case{"LfEndsLine", kVerbatim, "a\nb\n", "a", 2, LineEnd::kLf},
        Case{"LfThenCtrlZConsumed", kVerbatim, "abc\n\x1a\x1a", "abc", 5, LineEnd::kLf},
        Case{"CrLfStillOneLineEnd", kVerbatim, "abc\r\nd", "abc", 5, LineEnd::kLf},
        Case{"LfCrIsTwoLineEnds", kVerbatim, "abc\n\rx", "abc", 4, LineEnd::kLf},
        Case{"FinalBlankGoesBeforeLfAndMore", kCompress, "abc \nx", "abc", 5, LineEnd::kLf},
        Case{"LoneLfAtTheEndKeepsFinalBlank", kCompress, "abc \n", "abc ", 5, LineEnd::kLf},
        Case{"EmptyLfLine", kCompress, " \t\nx", "", 3, LineEnd::kLf},
        Case{"LongLineCutThenLfConsumed", kVerbatim, std::string(249, 'y') + "\nz",
             std::string(249, 'y'), 250, LineEnd::kLf}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ExtractLine, EmptyWindowConsumesNothingAndLeavesLineAlone) {
    char window[4] = {'a', 'b', 'c', 'd'};
    char line[4] = {'L', 'L', 'L', 0};
    for (uint16_t mode : {0, 1}) {
        S_FLAG = mode;
        EXPECT_EQ(ExtractLine(line, 250, window, 0), 0);
        EXPECT_STREQ(line, "LLL");
        EXPECT_EQ(window[0], 'a');
    }
}

// Windows of random bytes, mostly text with stop bytes anywhere, of every length up to the
// window's: the verbatim cut agrees with the rule read byte by byte, for both line ends.
TEST(ExtractLine, VerbatimCutAgreesWithTheByteRuleAnywhere) {
    std::mt19937 random(5);
    const char bytes[] = {'a', ' ', '\x81', '\x7f', '\r', '\n', '\x1a', '\0'};
    for (LineEnd line_end : {LineEnd::kCr, LineEnd::kLf}) {
        S_FLAG = 1;
        for (int round = 0; round < 4000; ++round) {
            const int count = 1 + static_cast<int>(random() % 255);
            const int line_size = round % 3 == 0 ? 2 + static_cast<int>(random() % 40) : 250;
            char window[kMaxLineSize];
            for (int k = 0; k < count; ++k)
                window[k] = random() % 40 == 0 ? bytes[4 + random() % 4] : bytes[random() % 4];
            const std::string before(window, static_cast<std::size_t>(count));
            auto stops = [&](char c) {
                return c == '\r' || c == '\x1a' || c == '\0' ||
                       (line_end == LineEnd::kLf && c == '\n');
            };
            int k = 0;
            while (k < line_size - 1 && k < count && !stops(before[k])) ++k;
            const int expected = BytesTaken(before, k);
            char line[kMaxLineSize];
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " bytes");
            ASSERT_EQ(ExtractLine(line, static_cast<int16_t>(line_size), window,
                                  static_cast<int16_t>(count), line_end),
                      expected);
            ASSERT_EQ(std::string(line), before.substr(0, static_cast<std::size_t>(k)));
        }
    }
}

// The same with blank compression, on windows where blanks and tabs come in runs of every length
// and text in words: the cut agrees with the rule read byte by byte.
TEST(ExtractLine, CompressedCutAgreesWithTheByteRuleAnywhere) {
    std::mt19937 random(7);
    const char text[] = {'a', '\x81', 'b', ';'};
    const char stops[] = {'\r', '\n', '\x1a', '\0'};
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (LineEnd line_end : {LineEnd::kCr, LineEnd::kLf}) {
        S_FLAG = 0;
        auto stop = [line_end](char c) {
            return c == '\r' || c == '\x1a' || c == '\0' || (line_end == LineEnd::kLf && c == '\n');
        };
        for (int round = 0; round < 4000; ++round) {
            std::string before;
            while (before.size() < 255) {
                const std::size_t run = 1 + random() % (random() % 4 == 0 ? 40 : 6);
                const int kind = static_cast<int>(random() % 9);
                for (std::size_t k = 0; k < run; ++k)
                    before += kind < 2   ? ' '
                              : kind < 3 ? (random() % 2 ? ' ' : '\t')
                                         : text[random() % 4];
                if (random() % 30 == 0) before += stops[random() % 4];
            }
            const int count = 1 + static_cast<int>(random() % 255);
            before.resize(static_cast<std::size_t>(count));
            const int line_size = round % 3 == 0 ? 2 + static_cast<int>(random() % 40) : 250;
            const int limit = line_size - 1;
            std::string expected_line;
            int k = 0;
            while (k < limit && k < count && blank(before[k])) ++k;
            bool in_run = false;
            for (; k < limit && k < count && !stop(before[k]); ++k) {
                if (!blank(before[k])) {
                    expected_line += before[k];
                    in_run = false;
                } else if (!in_run) {
                    expected_line += ' ';
                    in_run = true;
                }
            }
            if (!expected_line.empty() && expected_line.back() == ' ' && k < count - 1)
                expected_line.pop_back();
            const int expected = BytesTaken(before, k);
            char window[kMaxLineSize];
            std::memcpy(window, before.data(), before.size());
            char line[kMaxLineSize];
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " bytes");
            ASSERT_EQ(ExtractLine(line, static_cast<int16_t>(line_size), window,
                                  static_cast<int16_t>(count), line_end),
                      expected);
            ASSERT_EQ(std::string(line), expected_line);
        }
    }
    S_FLAG = 1;
}

// The report reads verbatim what was compared with blank compression: every reading pass must cut
// a file at the same bytes in both modes.
TEST(ExtractLine, BothModesCutEveryFileAtTheSameBytes) {
    const std::string files[] = {
        Blanks(500) + "x\r\na\r\nb\r\n",
        Blanks(252) + "abc\r\n" + Blanks(249) + "\r\n",
        Blanks(252) + "abc\n" + Blanks(249) + "\n \n\n\x1a\n",
        "\t\t" + Blanks(300) + "\t" + std::string(260, 'q') + "\r\nz",
        std::string("a\0b\0\0 \t c\r\n\x1a\x1a", 13),
    };
    for (LineEnd line_end : {LineEnd::kCr, LineEnd::kLf})
        for (const std::string& file : files) {
            std::vector<int> cuts[2];
            for (uint16_t mode : {0, 1}) {
                S_FLAG = mode;
                std::size_t offset = 0;
                while (offset < file.size()) {
                    char window[kMaxLineSize];
                    std::size_t got = std::min<std::size_t>(255, file.size() - offset);
                    std::memcpy(window, file.data() + offset, got);
                    char line[kMaxLineSize];
                    int consumed =
                        ExtractLine(line, 250, window, static_cast<int16_t>(got), line_end);
                    ASSERT_GT(consumed, 0) << "a reading pass would stand still";
                    offset += static_cast<std::size_t>(consumed);
                    cuts[mode].push_back(static_cast<int>(offset));
                }
            }
            EXPECT_EQ(cuts[0], cuts[1]);
        }
}

}  // namespace
