// One comparison run as the views read it: every listed line with its kind, its numbers in the
// old and the new file, its bytes and its file's encoding, as the report lists them. The console
// windows and the terminal show the same run from it (colours, the changed characters, side by
// side, moving from change to change) instead of reading the listing's text back.
//
// Pairing: a run of deleted lines faces the run of added lines that replaces it by best
// similarity, keeping the order of both sides: of all the ways to pair them without crossing,
// the one whose pairs share the most characters, where a pair must share at least half of its
// characters (so that a line inserted among edited ones stands alone, and every edited line faces
// its old form). A hunk of more than 2,500 possible pairs is paired line by line in order, the
// first deleted line with the first added one, which costs nothing.
//
// Changed characters: the shortest edit between the two texts by characters of their encoding (a
// double-byte character of code page 932 or a UTF-8 sequence is one character, never split), the
// common beginning and end taken off first. The edit is searched only up to a fixed number of
// steps; a pair that needs more is a rewritten line and its whole differing middle is changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win/text.h"

namespace win {

enum class LineKind : std::uint8_t { kUnchanged, kDeleted, kAdded };

struct ListedLine {
    LineKind kind = LineKind::kUnchanged;
    // The first changed line of a change hunk: a deleted run and the added run that follows it
    // with no unchanged line between them.
    bool starts_hunk = false;
    TextEncoding encoding = TextEncoding::kCp932;
    // Numbers in the old and the new file, 0 where the line has none (an added line has no old
    // number, a deleted one no new number).
    std::int32_t old_line = 0;
    std::int32_t new_line = 0;
    // Where the listed line's bytes stand in the run, and where its text begins within them.
    std::uint32_t offset = 0;
    std::uint16_t size = 0;
    std::uint16_t text_at = 0;
};

// A range [begin, end) of bytes of a text.
struct ByteSpan {
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    bool operator==(const ByteSpan&) const = default;
};
struct ChangedSpans {
    std::vector<ByteSpan> old_spans;
    std::vector<ByteSpan> new_spans;
};
// A change hunk: lines [first, end) of a run, its deleted lines first.
struct Hunk {
    std::size_t first = 0;
    std::size_t end = 0;
};

class ListingRun {
  public:
    // The names as the run was given them (the platform's name convention).
    ListingRun(std::string old_name, std::string new_name);

    const std::string& OldName() const { return old_name_; }
    const std::string& NewName() const { return new_name_; }

    // Adds a listed line: listed is its console line without the line end, text_at where the
    // file's text begins in it. A changed line begins a new hunk when new_hunk says so, or when no
    // changed line comes right before it.
    void Add(LineKind kind, std::int32_t old_line, std::int32_t new_line, std::string_view listed,
             std::size_t text_at, TextEncoding encoding, bool new_hunk);
    // Room for this many lines of this many bytes in all, for a caller that knows.
    void Reserve(std::size_t lines, std::size_t bytes) {
        lines_.reserve(lines);
        bytes_.reserve(bytes);
    }
    // The report has listed everything it will list of this run.
    void End() { ended_ = true; }
    bool Ended() const { return ended_; }

    const std::vector<ListedLine>& Lines() const { return lines_; }
    std::size_t Size() const { return lines_.size(); }
    const ListedLine& operator[](std::size_t i) const { return lines_[i]; }
    // The listed line as the console prints it, and the file's text within it.
    std::string_view Line(const ListedLine& line) const {
        return std::string_view(bytes_).substr(line.offset, line.size);
    }
    std::string_view Text(const ListedLine& line) const { return Line(line).substr(line.text_at); }
    // Lines [first, end) as the console prints them, each with its line end.
    std::string_view Listed(std::size_t first, std::size_t end) const {
        if (first >= end) return {};
        const ListedLine& last = lines_[end - 1];
        return std::string_view(bytes_).substr(lines_[first].offset,
                                               last.offset + last.size + 1u - lines_[first].offset);
    }

    std::int32_t Deleted() const { return deleted_; }
    std::int32_t Added() const { return added_; }
    const std::vector<Hunk>& Hunks() const { return hunks_; }

    // The line that changed line i faces (see PartnerOf), or -1.
    std::ptrdiff_t Partner(std::size_t i) const;
    // The changed characters of line i and the line it faces (ChangedCharacters of the deleted
    // line's text and the added one's), found once for each pair; none for a line facing none.
    const ChangedSpans& Changes(std::size_t i) const;

  private:
    // Pairs the lines of hunk h, when it has not been paired at its present size.
    void PairHunk(std::size_t h) const;

    std::string old_name_;
    std::string new_name_;
    std::string bytes_;
    std::vector<ListedLine> lines_;
    std::vector<Hunk> hunks_;
    std::int32_t deleted_ = 0;
    std::int32_t added_ = 0;
    bool ended_ = false;
    // The pairing, made when first asked for: each line's partner (-1 for none), and the size
    // each hunk had when it was paired (0 for not yet).
    mutable std::vector<std::int32_t> partners_;
    mutable std::vector<std::size_t> paired_size_;
    // The changed characters of each pair found so far, by its deleted line.
    mutable std::unordered_map<std::size_t, ChangedSpans> changes_;
};

// The line that line i of its hunk faces on the other side: the added line that replaces a
// deleted one, the deleted line that an added one replaces; -1 for an unchanged line or one that
// faces nothing. Pairs never cross.
std::ptrdiff_t PartnerOf(const ListingRun& run, std::size_t i);

// One row of the side-by-side view: the line shown on the old (left) and on the new (right) side,
// by index into the run, -1 for blank filler. An unchanged line stands on both sides.
struct SideBySideRow {
    std::ptrdiff_t left = -1;
    std::ptrdiff_t right = -1;
};
std::vector<SideBySideRow> SideBySideRows(const ListingRun& run);

// The characters that differ between a deleted line's text and the added line's text that
// replaces it, as byte ranges of each, in order and apart. Texts longer than 65535 bytes are
// taken as wholly changed.
ChangedSpans ChangedCharacters(std::string_view old_text, TextEncoding old_encoding,
                               std::string_view new_text, TextEncoding new_encoding);

// The byte length of the character that begins at text[at] (1 for a byte that begins none).
std::size_t CharacterSize(std::string_view text, std::size_t at, TextEncoding encoding);

}  // namespace win
