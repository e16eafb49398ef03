// The model of a run that the views read: hunks, the pairing of deleted and added lines, and the
// changed characters of a pair, by characters of each file's encoding.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "win/listing.h"

namespace {

using win::ByteSpan;
using win::LineKind;
using win::TextEncoding;

constexpr auto kCp932 = TextEncoding::kCp932;
constexpr auto kUtf8 = TextEncoding::kUtf8;

// The text with its marked bytes taken out; the marks must also lie on character boundaries.
std::string Unmarked(const std::string& text, const std::vector<ByteSpan>& spans,
                     TextEncoding encoding) {
    std::vector<bool> starts(text.size() + 1, false);
    for (std::size_t i = 0; i < text.size(); i += win::CharacterSize(text, i, encoding))
        starts[i] = true;
    starts[text.size()] = true;
    std::string rest;
    std::size_t at = 0;
    for (const ByteSpan& span : spans) {
        EXPECT_TRUE(starts[span.begin] && starts[span.end] && span.begin < span.end)
            << "span [" << span.begin << ", " << span.end << ") splits a character";
        EXPECT_GE(span.begin, at) << "spans out of order";
        rest += text.substr(at, span.begin - at);
        at = span.end;
    }
    return rest + text.substr(at);
}

struct ChangedCase {
    const char* what;
    std::string old_text;
    TextEncoding old_encoding;
    std::string new_text;
    TextEncoding new_encoding;
    std::vector<ByteSpan> old_spans;
    std::vector<ByteSpan> new_spans;
};

TEST(ChangedCharacters, MarkWholeCharactersOfEachEncoding) {
    const std::string x247(247, 'x');
    const std::vector<ChangedCase> cases = {
        {"a word replaced",
         "plain old text 7",
         kCp932,
         "plain new text 7",
         kCp932,
         {{6, 9}},
         {{6, 9}}},
        {"identical", "same", kCp932, "same", kCp932, {}, {}},
        // す る / し た share their lead byte 0x82: bytes alone would mark only the second ones.
        {"code page 932 characters",
         "\x95\x5C\x8E\xA6\x82\xB7\x82\xE9",
         kCp932,
         "\x95\x5C\x8E\xA6\x82\xB5\x82\xBD",
         kCp932,
         {{4, 8}},
         {{4, 8}}},
        // 表 ends in 0x5C, a backslash on its own: it is not the backslash of the new line.
        {"a trail byte that is ASCII",
         "a\x95\x5C"
         "b",
         kCp932,
         "a\\b",
         kCp932,
         {{1, 3}},
         {{1, 2}}},
        // 新し -> 旧: 新 and 旧 share their first byte.
        {"UTF-8 sequences", "新しい行 ✓", kUtf8, "旧い行 ✓", kUtf8, {{0, 6}}, {{0, 3}}},
        {"a blank more", "a  b", kCp932, "a b", kCp932, {{2, 3}}, {}},
        {"a tab for a blank", "a\tb", kCp932, "a b", kCp932, {{1, 2}}, {{1, 2}}},
        {"blanks at the end", "end", kCp932, "end   ", kCp932, {}, {{3, 6}}},
        {"against an empty line", "", kCp932, "abc", kCp932, {}, {{0, 3}}},
        {"an empty line against one", "abc", kCp932, "", kCp932, {{0, 3}}, {}},
        {"changes far apart",
         "a" + std::string(100, 'x') + "b" + std::string(100, 'y') + "c",
         kCp932,
         "A" + std::string(100, 'x') + "B" + std::string(100, 'y') + "C",
         kCp932,
         {{0, 1}, {101, 102}, {202, 203}},
         {{0, 1}, {101, 102}, {202, 203}}},
        // Cut at 249 bytes: the new line ends in a lead byte whose second byte went to the next
        // line; it is a character of its own.
        {"code page 932 line cut at 249 bytes",
         x247 + "\x95\x5C",
         kCp932,
         x247 + "x\x95",
         kCp932,
         {{247, 249}},
         {{247, 249}}},
        {"UTF-8 line cut at 249 bytes",
         std::string(246, 'a') + "表",
         kUtf8,
         std::string(246, 'a') + "\xE8\xA1"
                                 "b",
         kUtf8,
         {{246, 249}},
         {{246, 249}}},
        // The two files' encodings differ: only ASCII is common to both.
        {"a line of each encoding", "id \x95\x5C", kCp932, "id 表", kUtf8, {{3, 5}}, {{3, 6}}},
    };
    for (const ChangedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto changed =
            win::ChangedCharacters(c.old_text, c.old_encoding, c.new_text, c.new_encoding);
        EXPECT_EQ(changed.old_spans, c.old_spans);
        EXPECT_EQ(changed.new_spans, c.new_spans);
    }
}

// Whatever the pair, what is left unmarked on both sides is the same text, and no mark splits a
// character: random edits of random Japanese and ASCII lines of up to 249 bytes.
TEST(ChangedCharacters, LeaveTheCommonTextUnmarked) {
    std::mt19937 random(18);
    const std::vector<std::string> cp932_pieces = {"a",        " ",        "\t",   "\x95\x5C",
                                                   "\x82\xA0", "\x82\xB7", "\xB1", "x"};
    const std::vector<std::string> utf8_pieces = {"a", " ", "\t", "表", "あ", "す", "ｱ", "x", "✓"};
    for (int round = 0; round < 400; ++round) {
        const TextEncoding encoding = round % 2 ? kUtf8 : kCp932;
        const auto& pieces = round % 2 ? utf8_pieces : cp932_pieces;
        std::string old_text;
        while (old_text.size() < 200 + random() % 50) old_text += pieces[random() % pieces.size()];
        std::string new_text = old_text;
        // Edits by whole characters, and a line cut at 249 bytes wherever that falls.
        const int edits = round % 5 == 4 ? 120 : static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = 0;
            for (int k = random() % 60; k > 0 && at < new_text.size(); --k)
                at += win::CharacterSize(new_text, at, encoding);
            if (random() % 2 && at < new_text.size()) {
                new_text.erase(at, win::CharacterSize(new_text, at, encoding));
            } else {
                new_text.insert(at, pieces[random() % pieces.size()]);
            }
        }
        if (new_text.size() > 249) new_text.resize(249);
        if (old_text.size() > 249) old_text.resize(249);
        SCOPED_TRACE("round " + std::to_string(round));
        const auto changed = win::ChangedCharacters(old_text, encoding, new_text, encoding);
        EXPECT_EQ(Unmarked(old_text, changed.old_spans, encoding),
                  Unmarked(new_text, changed.new_spans, encoding));
        if (edits <= 2 && old_text != new_text) {
            // A small edit marks little, not the whole line.
            std::size_t marked = 0;
            for (const ByteSpan& s : changed.old_spans) marked += s.end - s.begin;
            for (const ByteSpan& s : changed.new_spans) marked += s.end - s.begin;
            EXPECT_LE(marked, 12u);
        }
    }
}

// A line rewritten as a whole costs a bounded search and comes out changed from the first to the
// last character that differ.
TEST(ChangedCharacters, RewrittenLineIsChangedAsAWhole) {
    std::string old_text = "<", new_text = "<";
    for (int k = 0; k < 240; ++k) {
        old_text += static_cast<char>('a' + k % 26);
        new_text += static_cast<char>('A' + (k * 7) % 26);
    }
    old_text += ">";
    new_text += ">";
    const auto changed = win::ChangedCharacters(old_text, kCp932, new_text, kCp932);
    EXPECT_EQ(changed.old_spans, (std::vector<ByteSpan>{{1, 241}}));
    EXPECT_EQ(changed.new_spans, (std::vector<ByteSpan>{{1, 241}}));
}

// Lines as the report adds them: a listed line of the form "!DL %5d.      > text".
void AddLine(win::ListingRun& run, LineKind kind, int old_line, int new_line,
             const std::string& text, bool new_hunk = false) {
    const std::string head =
        kind == LineKind::kDeleted ? "!DL     " + std::to_string(old_line) + ".      > "
        : kind == LineKind::kAdded ? "!AD          " + std::to_string(new_line) + ". > "
                                   : "             " + std::to_string(new_line) + ". > ";
    run.Add(kind, old_line, new_line, head + text, head.size(), kCp932, new_hunk);
}

// Two deleted lines replaced by three added ones, an unchanged line, then a hunk of added lines
// alone, then (differences only, the unchanged lines between not listed) one of a deleted line.
TEST(ListingRun, PairsEachDeletedRunWithTheAddedRunThatReplacesIt) {
    win::ListingRun run("old.txt", "new.txt");
    AddLine(run, LineKind::kUnchanged, 1, 1, "same");
    AddLine(run, LineKind::kDeleted, 2, 0, "old two", true);
    AddLine(run, LineKind::kDeleted, 3, 0, "old three");
    AddLine(run, LineKind::kAdded, 0, 2, "new two");
    AddLine(run, LineKind::kAdded, 0, 3, "new three");
    AddLine(run, LineKind::kAdded, 0, 4, "new four");
    AddLine(run, LineKind::kUnchanged, 4, 5, "kept");
    AddLine(run, LineKind::kAdded, 0, 6, "added", true);
    AddLine(run, LineKind::kDeleted, 9, 0, "gone", true);
    run.End();

    EXPECT_EQ(run.Text(run[1]), "old two");
    EXPECT_EQ(run.Line(run[1]), "!DL     2.      > old two");
    EXPECT_EQ(run.Deleted(), 3);
    EXPECT_EQ(run.Added(), 4);
    ASSERT_EQ(run.Hunks().size(), 3u);
    EXPECT_EQ(run.Hunks()[0].first, 1u);
    EXPECT_EQ(run.Hunks()[0].end, 6u);
    EXPECT_EQ(run.Hunks()[1].first, 7u);
    EXPECT_EQ(run.Hunks()[2].first, 8u);
    EXPECT_TRUE(run[1].starts_hunk && run[7].starts_hunk && run[8].starts_hunk);
    EXPECT_FALSE(run[3].starts_hunk);

    const std::vector<std::ptrdiff_t> partners = {-1, 3, 4, 1, 2, -1, -1, -1, -1};
    for (std::size_t i = 0; i < run.Size(); ++i)
        EXPECT_EQ(win::PartnerOf(run, i), partners[i]) << "line " << i;

    const std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> expected = {
        {0, 0}, {1, 3}, {2, 4}, {-1, 5}, {6, 6}, {-1, 7}, {8, -1}};
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> rows;
    for (const auto& row : win::SideBySideRows(run)) rows.emplace_back(row.left, row.right);
    EXPECT_EQ(rows, expected);
}

// Without the walk's word, lines that follow each other still fall into hunks as they must: an
// added line followed by a deleted one begins a new hunk.
TEST(ListingRun, DeletedLineAfterAnAddedOneBeginsAHunk) {
    win::ListingRun run("a", "b");
    AddLine(run, LineKind::kDeleted, 1, 0, "x one");
    AddLine(run, LineKind::kAdded, 0, 1, "y one");
    AddLine(run, LineKind::kDeleted, 3, 0, "z one");
    ASSERT_EQ(run.Hunks().size(), 2u);
    EXPECT_EQ(run.Hunks()[1].first, 2u);
    EXPECT_EQ(win::PartnerOf(run, 0), 1);
    EXPECT_EQ(win::PartnerOf(run, 2), -1);
}

// Lines pair by likeness, in order: an inserted line stands alone, each edited line faces its
// old form, and a line sharing less than half its characters faces nothing.
TEST(ListingRun, PairsTheLinesMostAlikeWithoutCrossing) {
    win::ListingRun run("old", "new");
    const auto cp932 = [](const char* utf8) { return *win::Utf8ToCp932(utf8); };
    AddLine(run, LineKind::kDeleted, 1, 0, cp932("古い四行目の文章です"), true);
    AddLine(run, LineKind::kDeleted, 2, 0, cp932("表示する"));
    AddLine(run, LineKind::kDeleted, 3, 0, "nothing alike");
    AddLine(run, LineKind::kAdded, 0, 1, cp932("追加された行です"));
    AddLine(run, LineKind::kAdded, 0, 2, cp932("新しい四行目の文章です"));
    AddLine(run, LineKind::kAdded, 0, 3, cp932("表示した"));
    const std::vector<std::ptrdiff_t> partners = {4, 5, -1, -1, 0, 1};
    for (std::size_t i = 0; i < run.Size(); ++i)
        EXPECT_EQ(win::PartnerOf(run, i), partners[i]) << "line " << i;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> rows;
    for (const auto& row : win::SideBySideRows(run)) rows.emplace_back(row.left, row.right);
    const std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> expected = {
        {-1, 3}, {0, 4}, {1, 5}, {2, -1}};
    EXPECT_EQ(rows, expected);

    // The pairing follows the hunk as it grows.
    AddLine(run, LineKind::kAdded, 0, 4, "nothing alike!");
    EXPECT_EQ(win::PartnerOf(run, 2), 6);
}

// A hunk too big to weigh every pair is paired in order, whatever the lines hold.
TEST(ListingRun, PairsAHugeHunkInOrder) {
    win::ListingRun run("old", "new");
    for (int k = 1; k <= 60; ++k)
        AddLine(run, LineKind::kDeleted, k, 0, "old " + std::to_string(k), k == 1);
    for (int k = 1; k <= 60; ++k)
        AddLine(run, LineKind::kAdded, 0, k, "new " + std::to_string(61 - k));
    EXPECT_EQ(win::PartnerOf(run, 0), 60);
    EXPECT_EQ(win::PartnerOf(run, 119), 59);
}

}  // namespace
