// NewLines, the sorted S table and the O table.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "engine_otable.h"
#include "engine_prepare.h"
#include "engine_stable.h"
#include "engine_test_support.h"
#include "win/win.h"

namespace {

using enginetest::CrLf;
using win::scripted::Fault;

class Tables : public enginetest::EngineTest {
  protected:
    void TearDown() override {
        ReleaseClasses(run.classes);
        LMDESTROY(s_table);
        LMDESTROY(new_lines);
        LMDESTROY(nodes);
        if (otable) win::GlobalFree(otable);
        enginetest::EngineTest::TearDown();
    }
    // Reads the new file and builds, prepares and sorts its S table; plain: without the classes,
    // as a run without scratch memory for them.
    void Load(const std::string& new_text, bool sort = true, bool plain = false) {
        std::string name = dir.Write("new.txt", new_text);
        ReleaseClasses(run.classes);
        new_lines = BuildNewLines(run, name.c_str(), 250, plain ? nullptr : &run.classes);
        ASSERT_NE(new_lines, nullptr);
        ASSERT_EQ(run.classes.ready, !plain);
        s_table = BuildSTable(new_lines, &m, plain ? nullptr : &run.classes);
        ASSERT_NE(s_table, nullptr);
        run.s_table = s_table;
        run.m = m;
        if (sort) SortSTable(run);
    }
    void Unload() {
        ReleaseClasses(run.classes);
        LMDESTROY(s_table);
        LMDESTROY(new_lines);
        LMDESTROY(nodes);
        if (otable) win::GlobalFree(otable);
        s_table = new_lines = nodes = nullptr;
        otable = nullptr;
    }
    void LoadOld(const std::string& old_text) {
        std::string name = dir.Write("old.txt", old_text);
        otable = BuildOTable(run, name.c_str());
        ASSERT_NE(otable, nullptr);
        EXPECT_EQ(run.otable, otable);
        n = run.n;
        nodes = run.nodes;
    }
    STENTRY* Entry(int k) const { return static_cast<STENTRY*>(s_table->slotArray[k]); }
    std::vector<std::string> SortedTexts() const {
        std::vector<std::string> texts;
        for (int k = 1; k <= m; ++k) texts.emplace_back(Entry(k)->text);
        return texts;
    }
    std::set<int> Chain(const OTNODE* node) const {
        std::set<int> lines;
        for (; node != nullptr; node = node->next) lines.insert(node->new_line);
        return lines;
    }

    ::Run run;
    LMLIST* new_lines = nullptr;
    LMLIST* s_table = nullptr;
    LMLIST* nodes = nullptr;
    OTNODE** otable = nullptr;
    int16_t m = 0;
    int16_t n = 0;
};

TEST_F(Tables, NewLinesAndSTableHoldEveryLine) {
    Load(CrLf({"beta", "", "alpha  x"}) + std::string(300, 'z'), false);
    ASSERT_EQ(m, 5) << "the 300-byte last line is two lines";
    EXPECT_EQ(new_lines->recordCount, 5);
    EXPECT_EQ(new_lines->recordSize, 250);
    EXPECT_EQ(s_table->recordCount, 6);
    STENTRY zero{};
    EXPECT_EQ(std::memcmp(Entry(0), &zero, sizeof zero), 0) << "the scratch slot stays zero-filled";
    for (int k = 1; k <= m; ++k) {
        const STENTRY* e = Entry(k);
        EXPECT_EQ(e->line, k) << "before sorting, slot k refers to line k";
        EXPECT_EQ(e->text, new_lines->slotArray[e->line - 1]) << "entries point into NewLines";
        EXPECT_EQ(e->length, static_cast<int16_t>(std::strlen(e->text)));
        EXPECT_EQ(e->chain, nullptr);
    }
    EXPECT_EQ(std::string(static_cast<char*>(new_lines->slotArray[3])), std::string(249, 'z'));
    EXPECT_EQ(std::string(static_cast<char*>(new_lines->slotArray[4])), std::string(51, 'z'));
}

TEST_F(Tables, SortPutsEqualLinesTogether) {
    const std::string katakana = qimtest::Cp932("ｱ");
    // Prepared: by class, the texts in the order they first occur, each one's lines ascending.
    Load(CrLf({"B", "AB", katakana, "", "A", "B", "AA"}));
    EXPECT_EQ(SortedTexts(), (std::vector<std::string>{"B", "B", "AB", katakana, "", "A", "AA"}));
    EXPECT_EQ(Entry(1)->line, 1);
    EXPECT_EQ(Entry(2)->line, 6);
    Unload();
    // Plain: by length, then by signed bytes; "ｱ" is the byte 0xB1, which as a signed byte orders
    // before every ASCII byte.
    Load(CrLf({"B", "AB", katakana, "", "A", "B", "AA"}), true, true);
    EXPECT_EQ(SortedTexts(), (std::vector<std::string>{"", katakana, "A", "B", "B", "AA", "AB"}));
}

TEST_F(Tables, SortHandlesEveryInputOrder) {
    std::mt19937 random(7);
    std::vector<std::vector<std::string>> inputs;
    std::vector<std::string> ascending;
    for (int k = 0; k < 300; ++k) ascending.push_back(std::to_string(1000 + k));
    inputs.push_back(ascending);
    inputs.push_back({ascending.rbegin(), ascending.rend()});
    inputs.push_back(std::vector<std::string>(200, "same"));
    std::vector<std::string> mixed;
    for (int k = 0; k < 500; ++k) {
        mixed.push_back(std::string(random() % 4, static_cast<char>('a' + random() % 3)) +
                        static_cast<char>(0x80 + random() % 3));
    }
    inputs.push_back(mixed);
    // Longer texts that differ anywhere, also past the first six and the first eight bytes.
    std::vector<std::string> longer;
    const char bytes[] = {'a', 'b', '\x7f', '\xb1', '\xff'};
    for (int k = 0; k < 600; ++k) {
        std::string text(5 + random() % 16, 'a');
        for (int changes = random() % 3; changes >= 0; --changes)
            text[random() % text.size()] = bytes[random() % sizeof bytes];
        longer.push_back(text);
    }
    inputs.push_back(longer);
    // Long texts of few lengths that share long beginnings and differ late, some of them twice.
    std::vector<std::string> late;
    for (int k = 0; k < 400; ++k) {
        std::string text(40 + 16 * (random() % 6), ' ');
        text.replace(0, 8, "        ");
        for (int changes = random() % 2; changes >= 0; --changes)
            text[text.size() - 1 - random() % 40] = bytes[random() % sizeof bytes];
        late.push_back(text);
        if (random() % 8 == 0) late.push_back(text);
    }
    inputs.push_back(late);
    // Indented statements numbered in file order: ascending runs within every length, which a
    // partition around the first, middle and last entry splits badly.
    std::vector<std::string> statements;
    for (int k = 0; k < 3000; ++k) {
        statements.push_back(std::string(4 * (1 + random() % 3), ' ') + "value_" +
                             std::to_string(k) + " = compute(" + std::to_string(random() % 1000) +
                             ");");
    }
    inputs.push_back(statements);
    // Both sorts: by class, and the quicksort of a run without memory for the classes.
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.front());
        Load(CrLf(input));
        // Each text's lines ascending, the texts in the order they first occur.
        std::map<std::string, std::vector<int>> lines_of;
        std::vector<std::string> texts;
        for (std::size_t k = 0; k < input.size(); ++k) {
            auto& lines = lines_of[input[k]];
            if (lines.empty()) texts.push_back(input[k]);
            lines.push_back(static_cast<int>(k + 1));
        }
        std::vector<int> expected;
        for (const auto& text : texts)
            expected.insert(expected.end(), lines_of[text].begin(), lines_of[text].end());
        ASSERT_EQ(m, static_cast<int>(expected.size()));
        const LineClasses& classes = run.classes;
        ASSERT_EQ(classes.count, static_cast<int>(texts.size()));
        for (int k = 1; k <= m; ++k) {
            ASSERT_EQ(Entry(k)->line, expected[k - 1]) << "slot " << k;
            ASSERT_EQ(classes.lines[k], expected[k - 1]) << "slot " << k;
        }
        int slot = 1;
        for (int c = 1; c <= classes.count; ++c) {
            ASSERT_EQ(classes.first_slot[c], slot) << "class " << c;
            const auto& lines = lines_of[texts[c - 1]];
            for (int line : lines) ASSERT_EQ(classes.of_new[line], c) << "line " << line;
            slot += static_cast<int>(lines.size());
        }
        ASSERT_EQ(classes.first_slot[classes.count + 1], m + 1);
        Unload();
    }
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.front() + " quicksort");
        Load(CrLf(input), true, true);
        {
            std::vector<std::string> sorted = SortedTexts();
            std::vector<std::string> expected = input;
            std::sort(expected.begin(), expected.end(),
                      [](const std::string& a, const std::string& b) {
                          if (a.size() != b.size()) return a.size() < b.size();
                          return std::lexicographical_compare(
                              a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                                  return static_cast<signed char>(x) < static_cast<signed char>(y);
                              });
                      });
            EXPECT_EQ(sorted, expected);
            for (int k = 1; k < m; ++k)
                ASSERT_LE(
                    CompareEntries(s_table, static_cast<int16_t>(k), static_cast<int16_t>(k + 1)),
                    0);
        }
        Unload();
    }
}

// Room for the classes is taken by the new file's length, which a file that grows while it is
// read outruns: its lines then go the plain way, and so does the rest of the run.
TEST_F(Tables, ClassesWithoutRoomForALineAreNotReady) {
    LineClasses classes;
    ASSERT_TRUE(BeginClasses(classes, 2));
    const char* texts[] = {"a", "b", "a"};
    for (int16_t line = 1; line <= 3; ++line) {
        AddNewLine(classes, line, texts[line - 1], texts[line - 1], 1);
        EXPECT_EQ(classes.ready, line <= 2) << "line " << line;
    }
    EXPECT_EQ(classes.of_new[1], 1);
    EXPECT_EQ(classes.of_new[2], 2);
    ReleaseClasses(classes);
    // A file of m bytes has room for m lines, the most it can hold.
    Load("\n\n\n");
    EXPECT_EQ(m, 3);
    EXPECT_EQ(run.classes.capacity, 3);
    EXPECT_EQ(run.classes.count, 1);
}

TEST_F(Tables, NewFileWhoseFirstReadIsCancelledHasNoLines) {
    backend.FailReads(Fault::Nth(1));
    backend.QueueAnswer(win::IDCANCEL);
    Load(CrLf({"a", "b"}));
    EXPECT_EQ(m, 0);
    EXPECT_EQ(new_lines->recordCount, 0);
    EXPECT_EQ(s_table->recordCount, 1);
    LoadOld(CrLf({"a", "b"}));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(otable[1], nullptr);
    EXPECT_EQ(otable[2], nullptr);
}

TEST_F(Tables, EqualOldLinesShareOneChainOfEveryEqualNewLine) {
    Load(CrLf({"x", "a", "x", "b", "x", "c", "c"}));
    LoadOld(CrLf({"x", "q", "x", "a", "c", "x"}));
    ASSERT_EQ(n, 6);
    EXPECT_EQ(otable[0], nullptr);
    EXPECT_EQ(Chain(otable[1]), (std::set<int>{1, 3, 5}));
    EXPECT_EQ(otable[3], otable[1]);
    EXPECT_EQ(otable[6], otable[1]);
    EXPECT_EQ(otable[2], nullptr) << "a line no new line equals";
    EXPECT_EQ(Chain(otable[4]), (std::set<int>{2}));
    EXPECT_EQ(Chain(otable[5]), (std::set<int>{6, 7}));
    // One node per equal new line, handed out in record order: 3 + 1 + 2 of the m + 1 records.
    ASSERT_EQ(nodes->recordCount, m + 1);
    for (int k = 0; k <= m; ++k) {
        const auto* node = static_cast<const OTNODE*>(nodes->slotArray[k]);
        EXPECT_EQ(node->new_line != 0, k < 6) << "record " << k;
    }
}

// Many texts, most repeated, many of equal length with long common beginnings: every old line's
// chain holds exactly the new lines of its text, and equal old lines share one chain.
TEST_F(Tables, EveryChainHoldsExactlyTheEqualNewLines) {
    std::mt19937 random(11);
    auto Text = [&] {
        const unsigned kind = random() % 4;
        if (kind == 0) return std::string(random() % 3, ' ');  // "", " ", "  "
        if (kind == 1) return "        value_" + std::to_string(10000 + random() % 40) + " = 0;";
        return "    item_" + std::to_string(random() % 400) + std::string(random() % 2, ';');
    };
    std::vector<std::string> new_texts, old_texts;
    for (int k = 0; k < 3000; ++k) new_texts.push_back(Text());
    for (int k = 0; k < 3000; ++k) old_texts.push_back(Text());
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "prepared");
        Load(CrLf(new_texts), true, plain);
        LoadOld(CrLf(old_texts));
        ASSERT_EQ(m, 3000);
        ASSERT_EQ(n, 3000);
        std::map<std::string, const OTNODE*> chain_of;
        for (int i = 1; i <= n; ++i) {
            const std::string& text = old_texts[i - 1];
            std::set<int> expected;
            for (int j = 1; j <= m; ++j)
                if (new_texts[j - 1] == text) expected.insert(j);
            ASSERT_EQ(Chain(otable[i]), expected) << "old line " << i << " '" << text << "'";
            if (!plain) {
                // The old line's class is that of every equal new line, 0 without one.
                const int c = run.classes.of_old[i];
                ASSERT_EQ(c == 0, expected.empty()) << "old line " << i;
                for (int j : expected) ASSERT_EQ(run.classes.of_new[j], c) << "old line " << i;
            }
            if (expected.empty()) continue;
            auto [at, first] = chain_of.emplace(text, otable[i]);
            EXPECT_EQ(at->second, otable[i]) << "old line " << i << " has a chain of its own";
        }
        Unload();
    }
}

TEST_F(Tables, ReadCancelledWhileCountingLimitsTheLookUp) {
    Load(CrLf({"a", "b", "c"}));
    // The old file's second read, in the counting pass, is cancelled: the file counts one line,
    // and the look-up pass, which could read three, enters no more than that.
    backend.FailReads(Fault::Nth(2));
    backend.QueueAnswer(win::IDCANCEL);
    LoadOld(CrLf({"a", "b", "c"}));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Chain(otable[1]), (std::set<int>{1}));
    EXPECT_EQ(backend.Boxes().size(), 1u);
}

}  // namespace
