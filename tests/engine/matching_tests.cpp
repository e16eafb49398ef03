// Pairing old and new lines from their chains of equal lines.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_matching.h"
#include "engine_test_support.h"
#include "win/win.h"

namespace {

using Lines = std::vector<std::string>;

// The O table of two texts, as BuildOTable makes it: old lines with equal text share one chain
// of every equal new line.
class ChainTable {
  public:
    ChainTable(const Lines& old_lines, const Lines& new_lines) {
        std::map<std::string, std::vector<int16_t>> by_text;
        for (std::size_t j = 0; j < new_lines.size(); ++j) {
            by_text[new_lines[j]].push_back(static_cast<int16_t>(j + 1));
        }
        nodes_.reserve(new_lines.size());
        std::map<std::string, OTNODE*> chains;
        for (auto& [text, numbers] : by_text) {
            OTNODE* first = nullptr;
            for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
                nodes_.push_back(OTNODE{first, *it});
                first = &nodes_.back();
            }
            chains[text] = first;
        }
        table_.assign(old_lines.size() + 1, nullptr);
        for (std::size_t i = 0; i < old_lines.size(); ++i) {
            auto it = chains.find(old_lines[i]);
            if (it != chains.end()) table_[i + 1] = it->second;
        }
    }
    OTNODE** table() { return table_.data(); }

  private:
    std::vector<OTNODE> nodes_;
    std::vector<OTNODE*> table_;
};

struct Pairs {
    std::vector<int16_t> old_to_new;  // entries 1..n
    std::vector<int16_t> new_to_old;  // entries 1..m
};

class Matching : public enginetest::EngineTest {
  protected:
    // Matches the texts and checks what every match must hold: sentinels, pairs that agree both
    // ways, join equal lines and never cross.
    Pairs Match(const Lines& old_lines, const Lines& new_lines) {
        const int n = static_cast<int>(old_lines.size());
        const int m = static_cast<int>(new_lines.size());
        ChainTable chains(old_lines, new_lines);
        int16_t* o2n = nullptr;
        int16_t* n2o = nullptr;
        EXPECT_EQ(MatchLines(static_cast<int16_t>(m), static_cast<int16_t>(n), chains.table(), &o2n,
                             &n2o),
                  0);
        Pairs pairs;
        if (o2n == nullptr || n2o == nullptr) return pairs;
        EXPECT_EQ(o2n[0], 0);
        EXPECT_EQ(n2o[0], 0);
        EXPECT_EQ(o2n[n + 1], m + 1);
        EXPECT_EQ(n2o[m + 1], n + 1);
        int previous = 0;
        for (int i = 1; i <= n; ++i) {
            int j = o2n[i];
            pairs.old_to_new.push_back(static_cast<int16_t>(j));
            if (j == 0) continue;
            EXPECT_EQ(n2o[j], i) << "pairs disagree at old line " << i;
            EXPECT_EQ(old_lines[i - 1], new_lines[j - 1]) << "unequal lines paired";
            EXPECT_GT(j, previous) << "pairs cross at old line " << i;
            previous = j;
        }
        for (int j = 1; j <= m; ++j) {
            pairs.new_to_old.push_back(n2o[j]);
            if (n2o[j] != 0) {
                EXPECT_EQ(o2n[n2o[j]], j) << "pairs disagree at new line " << j;
            }
        }
        win::GlobalFree(o2n);
        win::GlobalFree(n2o);
        return pairs;
    }
};

struct MatchCase {
    const char* name;
    Lines old_lines;
    Lines new_lines;
    std::vector<int16_t> old_to_new;
    std::vector<int16_t> new_to_old;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatchingCases : public Matching, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchingCases, PairsAsExpected) {
    const MatchCase& c = GetParam();
    Pairs pairs = Match(c.old_lines, c.new_lines);
    EXPECT_EQ(pairs.old_to_new, c.old_to_new);
    EXPECT_EQ(pairs.new_to_old, c.new_to_old);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, MatchingCases,
    ::testing::Values(
        MatchCase{"SwappedBodies",
                  {"int f()", "{", "a;", "}", "int g()", "{", "b;", "}"},
                  {"int f()", "{", "b;", "}", "int g()", "{", "a;", "}"},
                  {1, 2, 0, 4, 5, 6, 0, 8},
                  {1, 2, 0, 4, 5, 6, 0, 8}},
        MatchCase{
            "IdenticalWithUniqueLine", {"x", "a", "x"}, {"x", "a", "x"}, {1, 2, 3}, {1, 2, 3}},
        MatchCase{
            "IdenticalWithoutUniqueLine", {"x", "x", "x"}, {"x", "x", "x"}, {0, 0, 0}, {0, 0, 0}},
        MatchCase{"TwoClaimantsBothDropped", {"a", "b", "a"}, {"a"}, {0, 0, 0}, {0}},
        MatchCase{"RepeatedLineUniqueInGap",
                  {"p", "a", "q", "a", "r"},
                  {"p", "a", "a", "r"},
                  {1, 2, 0, 3, 4},
                  {1, 2, 4, 5}},
        MatchCase{"GrowsBackwardsFromAnchor",
                  {"x", "a", "x"},
                  {"x", "x", "a", "x"},
                  {2, 3, 4},
                  {0, 1, 2, 3}},
        MatchCase{"FirstOfTiedBlocksWins", {"a", "b", "c"}, {"c", "b", "a"}, {3, 0, 0}, {0, 0, 1}},
        MatchCase{"EveryLineABlock",
                  {"h", "b", "j", "g"},
                  {"j", "h", "g", "b"},
                  {2, 4, 0, 0},
                  {0, 1, 0, 2}},
        MatchCase{"EmptyLinesAreLines",
                  {"", "a", "", "b", ""},
                  {"", "", "a", "b", "", ""},
                  {2, 3, 0, 4, 5},
                  {0, 1, 2, 4, 5, 0}},
        MatchCase{"NoOldLines", {}, {"a", "b"}, {}, {0, 0}},
        MatchCase{"NoNewLines", {"a", "b"}, {}, {0, 0}, {}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// Small random texts over few distinct lines: many repeats, moves and gaps.
TEST_F(Matching, RandomTextsKeepEveryInvariant) {
    std::mt19937 random(1234);
    const Lines alphabet = {"a", "b", "c", "d", "e", "{", "}", ""};
    for (int round = 0; round < 300; ++round) {
        Lines texts[2];
        for (auto& text : texts) {
            int length = static_cast<int>(random() % 40);
            int distinct = 2 + static_cast<int>(random() % alphabet.size());
            for (int k = 0; k < length; ++k) {
                // Some lines unique to this text, so that anchors exist.
                if (random() % 4 == 0) {
                    text.push_back("u" + std::to_string(random() % 30));
                } else {
                    text.push_back(
                        alphabet[random() % static_cast<unsigned>(distinct) % alphabet.size()]);
                }
            }
        }
        SCOPED_TRACE(round);
        Match(texts[0], texts[1]);
        if (HasFailure()) break;
    }
}

TEST_F(Matching, TooManyLinesForTheArraysIsRefused) {
    std::vector<OTNODE*> table(32760, nullptr);
    int16_t* o2n = nullptr;
    int16_t* n2o = nullptr;
    EXPECT_EQ(MatchLines(10, 32759, table.data(), &o2n, &n2o), -1);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"|テーブルサイズが大きすぎます"}));
    EXPECT_EQ(backend.Boxes()[0].type, win::MB_OK | win::MB_ICONSTOP);
}

}  // namespace
