// Pairing old and new lines from their chains of equal lines.
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine_matching.h"
#include "engine_run.h"
#include "engine_test_support.h"
#include "win/win.h"

namespace {

using Lines = std::vector<std::string>;

// The O table of two texts, as BuildOTable makes it: old lines with equal text share one chain
// of every equal new line.
class ChainTable {
  public:
    // New line numbers are grouped by text in ascending order, then linked from the back, so a
    // chain starts at its lowest line. For the new lines x, a, x the chain of x is 1, then 3. Line
    // numbers count from 1.
    ChainTable(const Lines& old_lines, const Lines& new_lines) {
        std::map<std::string, std::vector<int16_t>> by_text;
        for (std::size_t j = 0; j < new_lines.size(); ++j) {
            by_text[new_lines[j]].push_back(static_cast<int16_t>(j + 1));
        }
        // Chains and table hold pointers into nodes_, so room for one node per new line is
        // reserved first. If push_back had to grow the vector, it would move the nodes and leave
        // those pointers dangling.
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
        // Entry 0 belongs to no line and stays null, as does the entry of an old line whose text
        // the new file lacks.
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

// The classes of two texts, as the prepare stage and the sort by class make them: the new texts
// numbered as they first occur, each class's new lines ascending.
class Classes {
  public:
    // For the new lines x, a, x the classes are x = 1 and a = 2, so of_new_ becomes 0 1 2 1 0,
    // lines_ becomes 0 1 3 2 and first_slot_ becomes 0 1 3 4. The lines of class c stand in slots
    // first_slot_[c] up to, but not including, first_slot_[c + 1].
    Classes(const Lines& old_lines, const Lines& new_lines) {
        std::map<std::string, int16_t> class_of;
        std::vector<std::vector<int16_t>> lines_of(1);
        of_new_.assign(new_lines.size() + 2, 0);
        for (std::size_t j = 0; j < new_lines.size(); ++j) {
            // The number offered is one more than the classes known so far, so classes count from
            // 1 and 0 is left to mean no class. A text seen before keeps its number, and the
            // offered one is dropped.
            auto [at, added] =
                class_of.emplace(new_lines[j], static_cast<int16_t>(class_of.size() + 1));
            if (added) lines_of.emplace_back();
            lines_of[at->second].push_back(static_cast<int16_t>(j + 1));
            of_new_[j + 1] = at->second;
        }
        // An old line whose text is not in the new file keeps class 0, and so do the entries
        // before the first line and behind the last.
        of_old_.assign(old_lines.size() + 2, 0);
        for (std::size_t i = 0; i < old_lines.size(); ++i) {
            auto at = class_of.find(old_lines[i]);
            if (at != class_of.end()) of_old_[i + 1] = at->second;
        }
        lines_.assign(1, 0);
        first_slot_.assign(1, 0);
        for (std::size_t c = 1; c < lines_of.size(); ++c) {
            first_slot_.push_back(static_cast<int32_t>(lines_.size()));
            lines_.insert(lines_.end(), lines_of[c].begin(), lines_of[c].end());
        }
        // One closing entry behind the last class gives that class an end as well.
        first_slot_.push_back(static_cast<int32_t>(lines_.size()));
        classes_.ready = true;
        classes_.count = static_cast<int16_t>(class_of.size());
        // The pointers are taken once the vectors have their final size, since growing one later
        // would invalidate them. They point into this object, which must outlive the match.
        classes_.of_new = of_new_.data();
        classes_.of_old = of_old_.data();
        classes_.first_slot = first_slot_.data();
        classes_.lines = lines_.data();
    }
    const LineClasses& classes() const { return classes_; }

  private:
    std::vector<int16_t> of_new_, of_old_, lines_;
    std::vector<int32_t> first_slot_;
    LineClasses classes_;
};

// Line i stands at index i - 1, and 0 means the line has no partner. The engine's sentinel entries
// are left out.
struct Pairs {
    std::vector<int16_t> old_to_new;  // entries 1..n
    std::vector<int16_t> new_to_old;  // entries 1..m
};

class Matching : public enginetest::EngineTest {
  protected:
    // Matches the texts both ways, indexed by the lines' classes and plain, and checks that both
    // pair the same lines.
    Pairs Match(const Lines& old_lines, const Lines& new_lines) {
        const Pairs indexed = MatchOneWay(old_lines, new_lines, true);
        const Pairs plain = MatchOneWay(old_lines, new_lines, false);
        EXPECT_EQ(indexed.old_to_new, plain.old_to_new) << "the plain way pairs other lines";
        EXPECT_EQ(indexed.new_to_old, plain.new_to_old) << "the plain way pairs other lines";
        return indexed;
    }
    // Matches the texts and checks what every match must hold: sentinels, pairs that agree both
    // ways, join equal lines and never cross.
    Pairs MatchOneWay(const Lines& old_lines, const Lines& new_lines, bool indexed) {
        const int n = static_cast<int>(old_lines.size());
        const int m = static_cast<int>(new_lines.size());
        // Both tables stay alive to the end of the function, because the run only borrows pointers
        // into them.
        ChainTable chains(old_lines, new_lines);
        Classes classes(old_lines, new_lines);
        ::Run run;
        run.m = static_cast<int16_t>(m);
        run.n = static_cast<int16_t>(n);
        run.otable = chains.table();
        if (indexed) run.classes = classes.classes();
        EXPECT_EQ(MatchLines(run), 0);
        int16_t* o2n = run.old_to_new;
        int16_t* n2o = run.new_to_old;
        Pairs pairs;
        // Without both arrays there is nothing to check, and the empty result then differs from
        // what a caller expects of nonempty texts.
        if (o2n == nullptr || n2o == nullptr) return pairs;
        EXPECT_EQ(o2n[0], 0);
        EXPECT_EQ(n2o[0], 0);
        // The entry behind the last line points behind the other file's last line, just as entry 0
        // points to 0. A gap at either end of the file thus has a pair on both sides.
        EXPECT_EQ(o2n[n + 1], m + 1);
        EXPECT_EQ(n2o[m + 1], n + 1);
        int previous = 0;
        for (int i = 1; i <= n; ++i) {
            int j = o2n[i];
            pairs.old_to_new.push_back(static_cast<int16_t>(j));
            if (j == 0) continue;
            EXPECT_EQ(n2o[j], i) << "pairs disagree at old line " << i;
            EXPECT_EQ(old_lines[i - 1], new_lines[j - 1]) << "unequal lines paired";
            // Partners must rise strictly from one paired old line to the next. Unpaired lines are
            // skipped above and leave previous as it was.
            EXPECT_GT(j, previous) << "pairs cross at old line " << i;
            previous = j;
        }
        for (int j = 1; j <= m; ++j) {
            pairs.new_to_old.push_back(n2o[j]);
            if (n2o[j] != 0) {
                EXPECT_EQ(o2n[n2o[j]], j) << "pairs disagree at new line " << j;
            }
        }
        // MatchLines hands its two arrays over to the caller, so each match has to free them.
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

// GoogleTest finds this overload by argument lookup and shows the case's name instead of dumping
// the bytes of the struct.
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
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 random(1234);
    const Lines alphabet = {"a", "b", "c", "d", "e", "{", "}", ""};
    for (int round = 0; round < 300; ++round) {
        Lines texts[2];
        for (auto& text : texts) {
            int length = static_cast<int>(random() % 40);
            // This gives 2 to 9, one more than the alphabet has, so the index is reduced once more
            // below: with 9 a drawn 8 wraps to 0.
            int distinct = 2 + static_cast<int>(random() % alphabet.size());
            for (int k = 0; k < length; ++k) {
                // Some lines unique to this text, so that anchors exist.
                if (random() % 4 == 0) {
                    // Both texts draw from the same thirty names, so a name can occur once in each
                    // and anchor a pair.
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

// The matching as plainly as it can be written: chains as lists, blocks ranked by inserting each
// behind every block at least as long, crossings undone by scanning the whole range for every
// block. The engine's quicker forms must pair exactly the same lines.
class PlainMatcher {
  public:
    // The whole match runs here. chains_[a] lists the new lines equal to old line a in ascending
    // order; comparing every pair costs n times m, which the sizes used here allow.
    PlainMatcher(const Lines& old_lines, const Lines& new_lines)
        : n_(static_cast<int>(old_lines.size())), m_(static_cast<int>(new_lines.size())) {
        chains_.resize(static_cast<std::size_t>(n_) + 2);
        for (int a = 1; a <= n_; ++a) {
            for (int b = 1; b <= m_; ++b)
                if (old_lines[a - 1] == new_lines[b - 1]) chains_[a].push_back(b);
        }
        // Growing a block looks one line behind either file, so both arrays have room for index 0
        // and for one entry behind the longer file.
        const std::size_t cap = static_cast<std::size_t>(std::max(n_, m_)) + 2;
        o2n_.assign(cap, 0);
        n2o_.assign(cap, 0);
        o2n_[n_ + 1] = m_ + 1;
        n2o_[m_ + 1] = n_ + 1;
        MatchRange(1, n_, 1, m_);
    }
    std::vector<int16_t> OldToNew() const { return {o2n_.begin() + 1, o2n_.begin() + n_ + 1}; }
    std::vector<int16_t> NewToOld() const { return {n2o_.begin() + 1, n2o_.begin() + m_ + 1}; }

  private:
    struct Block {
        int length, first, last;
    };

    // Pairs what it can in one range of old and new lines, then goes into each gap left between
    // pairs, where a repeated line may have become unique. The lines just outside the range must
    // be paired or be sentinels, because they give the gaps their new bounds. A range without a
    // unique line ends the descent, so x, x, x against itself pairs nothing.
    void MatchRange(int lo, int hi, int nlo, int nhi) {
        if (lo > hi || nlo > nhi || MatchUniqueLines(lo, hi, nlo, nhi) < 1) return;
        RemoveCrossings(lo, hi, GrowBlocks(lo, hi, nlo, nhi));
        for (int s = lo; s <= hi;) {
            if (o2n_[s] != 0) {
                ++s;
                continue;
            }
            int e = s + 1;
            while (e <= hi && o2n_[e] == 0) ++e;
            // The gap is s..e-1, and its new lines lie between the partners of s-1 and e. If those
            // partners are neighbours the new range is empty and the call returns at once. Line e
            // is paired or lies behind hi, so the walk goes on after it.
            MatchRange(s, e - 1, o2n_[s - 1] + 1, o2n_[e] - 1);
            s = e + 1;
        }
    }
    // Pairs each old line that has exactly one equal new line inside the range and returns how
    // many pairs stand. Only the new side is tested for being unique; repeats on the old side show
    // up as two claims on one new line.
    int MatchUniqueLines(int lo, int hi, int nlo, int nhi) {
        int count = 0;
        std::vector<int> conflicts;
        for (int a = lo; a <= hi; ++a) {
            std::vector<int> inside;
            for (int b : chains_[a])
                if (b >= nlo && b <= nhi) inside.push_back(b);
            if (inside.size() != 1) continue;
            const int b = inside[0];
            if (n2o_[b] == 0) {
                o2n_[a] = static_cast<int16_t>(b);
                n2o_[b] = static_cast<int16_t>(a);
                ++count;
            } else {
                o2n_[n2o_[b]] = 0;
                conflicts.push_back(b);
            }
        }
        for (int b : conflicts) {
            // Three claimants put b on the list twice; the test lets its one counted pair be taken
            // off only once.
            if (n2o_[b] != 0) {
                --count;
                n2o_[b] = 0;
            }
        }
        return count;
    }
    // Pairs two lines only if they are equal and both still free. The range test on a comes first
    // because it guards the index into chains_; a b outside the new file is in no chain and so
    // fails too.
    bool TryMatchPair(int a, int b) {
        if (a < 1 || a > n_ || std::count(chains_[a].begin(), chains_[a].end(), b) == 0)
            return false;
        if (o2n_[a] != 0 || n2o_[b] != 0) return false;
        o2n_[a] = static_cast<int16_t>(b);
        n2o_[b] = static_cast<int16_t>(a);
        return true;
    }
    // Widens each pair along its diagonal, backwards then forwards, and returns the blocks longest
    // first. Lines joined here need not be unique, only equal and free.
    std::vector<Block> GrowBlocks(int lo, int hi, int nlo, int nhi) {
        std::vector<Block> ranked;
        for (int d = lo; d <= hi;) {
            if (o2n_[d] == 0) {
                ++d;
                continue;
            }
            int length = 1, o = d, p = o2n_[d];
            bool t;
            for (;;) {
                t = TryMatchPair(--o, --p);
                if (!(t && o > lo && p > nlo)) break;
                // The length grows only if the step did not reach the edge of the range. A line
                // joined right at the edge belongs to the block but is not counted, and the
                // ranking rests on this count.
                ++length;
            }
            const int first = t ? o : o + 1;
            o = d;
            p = o2n_[d];
            int last;
            for (;;) {
                ++o;
                ++p;
                // Going forwards, a pair already standing on the same diagonal is taken into the
                // block, so neighbouring unique lines form one block. The sentinel can match too:
                // with one equal line on each side, o and p become 2, o2n_[2] is 2, and last ends
                // one behind hi.
                if (!(o2n_[o] == p || TryMatchPair(o, p))) {
                    last = o - 1;
                    break;
                }
                if (o >= hi || p >= nhi) {
                    last = o;
                    break;
                }
                ++length;
            }
            // Passing blocks of equal length keeps ties in the order of the old file.
            auto at = ranked.begin();
            while (at != ranked.end() && at->length >= length) ++at;
            ranked.insert(at, Block{length, first, last});
            d = last + 1;
        }
        return ranked;
    }
    // Each block in turn undoes the pairs that cross it on either side, so a higher ranked block
    // wins. For a, b, c against c, b, a all three blocks have length 1; the first, 1-3, undoes 2-2
    // and 3-1.
    void RemoveCrossings(int lo, int hi, const std::vector<Block>& ranked) {
        for (const Block& block : ranked) {
            // An end that a higher block has already unpaired holds 0 and undoes nothing. Without
            // the test a 0 here would unpair every line to the left.
            if (int v = o2n_[block.first]; v != 0) {
                for (int x = lo; x < block.first; ++x)
                    if (o2n_[x] != 0 && o2n_[x] >= v) Unpair(x);
            }
            if (int v = o2n_[block.last]; v != 0) {
                for (int x = hi; x > block.last; --x)
                    if (o2n_[x] != 0 && o2n_[x] <= v) Unpair(x);
            }
        }
    }
    void Unpair(int x) {
        n2o_[o2n_[x]] = 0;
        o2n_[x] = 0;
    }

    int n_, m_;
    std::vector<std::vector<int>> chains_;
    std::vector<int16_t> o2n_, n2o_;
};

Lines Numbered(const std::vector<int>& numbers) {
    Lines lines;
    for (int k : numbers) lines.push_back(k < 0 ? std::string() : "line " + std::to_string(k));
    return lines;
}

// Old lines 0..n-1 in blocks of the given size; the new file has them moved as make says.
std::vector<int> Blocks(int n, int size,
                        const std::function<void(std::vector<std::vector<int>>&)>& make) {
    // The last block is shorter when size does not divide n: ten lines in threes give 0-2, 3-5,
    // 6-8 and 9.
    std::vector<std::vector<int>> blocks;
    for (int k = 0; k < n; ++k) {
        if (k % size == 0) blocks.emplace_back();
        blocks.back().push_back(k);
    }
    make(blocks);
    std::vector<int> out;
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST_F(Matching, PairsTheSameLinesAsThePlainMatcher) {
    std::mt19937 random(99);
    const auto Iota = [](int n) {
        std::vector<int> v(static_cast<std::size_t>(n));
        std::iota(v.begin(), v.end(), 0);
        return v;
    };
    struct Case {
        std::string name;
        std::vector<int> old_numbers, new_numbers;  // -1 stands for an empty line
    };
    std::vector<Case> cases;
    for (int n : {1, 2, 9, 10, 17, 300, 2000}) {
        std::vector<int> reversed = Iota(n);
        std::reverse(reversed.begin(), reversed.end());
        // Every line is a block of its own here and all tie, so for n above 1 only the first old
        // line keeps its partner, the last new line.
        cases.push_back({"reversed " + std::to_string(n), Iota(n), reversed});
        std::vector<int> shuffled = Iota(n);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        cases.push_back({"every block one line " + std::to_string(n), Iota(n), shuffled});
        // Blocks of equal length taken alternately from the front and the back.
        cases.push_back({"interleaved moves " + std::to_string(n), Iota(n),
                         Blocks(n, 3, [](std::vector<std::vector<int>>& blocks) {
                             std::vector<std::vector<int>> mixed;
                             // Four blocks come out in the order 3, 0, 2, 1. With an odd number
                             // the two indices meet at the middle block, and the inner test keeps
                             // it from being added twice.
                             for (std::size_t i = 0, j = blocks.size(); i < j; ++i) {
                                 mixed.push_back(blocks[--j]);
                                 if (i < j) mixed.push_back(blocks[i]);
                             }
                             blocks = mixed;
                         })});
        // Blocks of random lengths shuffled, some lines dropped and some repeated.
        std::vector<int> moved = Blocks(n, 1 + static_cast<int>(random() % 7),
                                        [&](std::vector<std::vector<int>>& blocks) {
                                            std::shuffle(blocks.begin(), blocks.end(), random);
                                        });
        for (auto& k : moved) {
            // No old text in this loop has an empty line, so -1 acts as a dropped line. The
            // numbers 0 to 4 mostly repeat lines that the new file already has.
            if (random() % 10 == 0)
                k = -1;
            else if (random() % 10 == 0)
                k = static_cast<int>(random() % 5);
        }
        cases.push_back({"shuffled blocks " + std::to_string(n), Iota(n), moved});
        // The file in order but for a few lines moved far: most blocks cross nothing, a few cross
        // each other.
        std::vector<int> few_moves = Iota(n);
        // One line moves in the small files, four of 300 and 21 of 2000.
        for (int k = 0; k < 1 + n / 100; ++k) {
            const auto from = few_moves.begin() + static_cast<long>(random() % few_moves.size());
            // The number is copied first, since erase invalidates the iterator. The position drawn
            // afterwards may also be the end, which keeps the modulus above zero when the only
            // line was taken out.
            const int line = *from;
            few_moves.erase(from);
            few_moves.insert(
                few_moves.begin() + static_cast<long>(random() % (few_moves.size() + 1)), line);
        }
        cases.push_back({"few moves " + std::to_string(n), Iota(n), few_moves});
    }
    for (int round = 0; round < 3000; ++round) {
        // Few distinct lines with some unique ones: repeats, ties and deep gaps. Most are short,
        // where blocks meet the edges of their ranges most often.
        std::vector<int> texts[2];
        // Lengths run from 0 to 11 in the first 2800 rounds and up to 119 in the last 200. About a
        // third of the lines come from 100 to 159, the rest from -1 to 4.
        for (auto& text : texts) {
            const int length = static_cast<int>(random() % (round < 2800 ? 12 : 120));
            for (int k = 0; k < length; ++k)
                text.push_back(random() % 3 == 0 ? 100 + static_cast<int>(random() % 60)
                                                 : static_cast<int>(random() % 6) - 1);
        }
        cases.push_back({"random " + std::to_string(round), texts[0], texts[1]});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines old_lines = Numbered(c.old_numbers), new_lines = Numbered(c.new_numbers);
        const PlainMatcher plain(old_lines, new_lines);
        // Match already holds the engine's two ways against each other, so comparing its result
        // with the plain matcher covers both.
        const Pairs pairs = Match(old_lines, new_lines);
        EXPECT_EQ(pairs.old_to_new, plain.OldToNew());
        EXPECT_EQ(pairs.new_to_old, plain.NewToOld());
        if (HasFailure()) break;
    }
}

TEST_F(Matching, TooManyLinesForTheArraysIsRefused) {
    // One entry for each of the 32759 old lines and one for entry 0, all without a chain.
    std::vector<OTNODE*> table(32760, nullptr);
    ::Run run;
    run.m = 10;
    run.n = 32759;
    run.otable = table.data();
    // The refusal must leave both arrays null, so there is nothing to free, and must show exactly
    // one message box.
    EXPECT_EQ(MatchLines(run), -1);
    EXPECT_EQ(run.old_to_new, nullptr);
    EXPECT_EQ(run.new_to_old, nullptr);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"|テーブルサイズが大きすぎます"}));
    EXPECT_EQ(backend.Boxes()[0].type, win::MB_OK | win::MB_ICONSTOP);
}

}  // namespace
