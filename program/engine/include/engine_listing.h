// The listing writer: every line the report lists is laid out one way, by its kind's layout and
// one number formatter, into the result file's copy and, with the console, the console's copy.
// Whether the lines are collected and written in one piece or written one by one is chosen once,
// when the listing starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "engine.h"
#include "win/listing.h"
#include "win/text.h"

// One kind of listed line as one copy shows it: the bytes before the number ("%5d"), those
// between the number and the text, and those behind the text, each kept in a block of fixed size
// so that a line is put together with a few moves instead of a call for every piece.
struct ListingLayout {
    static constexpr std::size_t kPiece = 16;
    struct Piece {
        char bytes[kPiece] = {};
        std::size_t size = 0;
    };
    Piece prefix, middle, suffix;
};

// The layout of a listing format of plain bytes around one "%5d" and then one "%s", as every
// format of the listing is, with pieces of at most kPiece bytes.
ListingLayout LayoutOf(const char* format);

// A line number as "%5d" writes it, into field. The lines of a step are numbered one after the
// other, so a field mostly comes from the one before by adding one to its last digit.
struct NumberField {
    int number = -2;
    int width = 0;
    char field[12];
    const NumberField& Of(int next);
};

// What the console's run keeps of one listed line besides its bytes.
struct RunLine {
    win::LineKind kind;
    int32_t old_line;
    int32_t new_line;
    bool new_hunk;
};

class Listing {
  public:
    // Begins a report's listing to the result file result (0: none), named result_name in its
    // messages, and with console also to the console and to its run (null: none). With collect,
    // the lines are collected in room for expected bytes of each copy and written when asked or
    // when the room is full; without, or when the memory is not there, each line is written as it
    // is listed. Whether the lines are collected.
    bool Start(int16_t result, const char* result_name, bool console, win::ListingRun* run,
               bool collect, std::size_t expected);
    bool Collecting() const { return collected_[0] != nullptr; }
    // Lets go of the collected lines and their room.
    void Stop();

    // Whether the next line would not fit the room: Flush first.
    bool Full() const {
        return lines_.used + kLineRoom > capacity_ || console_.used + kLineRoom > capacity_;
    }
    // Lays out a line of kind (0 deleted, 1 added, 2 unchanged) and that number up to its text,
    // which is to be put where this says; room for a whole line.
    char* Open(int kind, int number) {
        kind_ = kind;
        flushes_at_open_ = flushes_;
        return lines_.Open(result_layouts_[kind], number_.Of(number));
    }
    // Ends the line opened last, whose text of length bytes stands at text now, in the encoding it
    // is shown in; run_line is what the console's run keeps of it (when there is a run). 1 when
    // the user cancelled a write that failed, and the report must stop.
    int16_t Close(char* text, int length, win::TextEncoding encoding, const RunLine& run_line) {
        // A read that asked the user wrote out everything collected while this line was cut: it
        // is laid out again at the start of the emptied room.
        if (flushes_ != flushes_at_open_) text = Reopen(text, length);
        lines_.Close(result_layouts_[kind_], text, length);
        if (console_.bytes != nullptr) CloseConsoleCopy(text, length, encoding, run_line);
        // A line that is not collected goes at once: its console copy first, then the file's.
        return Collecting() ? 0 : Flush();
    }
    // Writes the lines collected to the result file and shows their console copies: in one piece
    // where the disk takes them, and the lines it did not take one by one, so that the message,
    // Retry and Cancel come at the very line that did not fit. 1 when the user cancelled a write
    // that failed, and the report must stop (Stopped tells it later).
    int16_t Flush();
    bool Stopped() const { return stopped_; }

  private:
    // One line's room: three pieces, the number, the longest text and one block more, as each
    // piece is copied as a whole block.
    static constexpr std::size_t kLineRoom = 4 * ListingLayout::kPiece + 12 + kMaxLineSize;
    // A listing longer than this is written in more than one piece.
    static constexpr std::size_t kMostRoom = 16 * 1024 * 1024;

    // Lines one behind the other in bytes, with the end of each.
    struct Lines {
        char* bytes = nullptr;  // null: this copy is not kept
        std::size_t used = 0;
        std::vector<int32_t> ends;

        // A line is laid out piece by piece, each piece copied as a block of its fixed size, which
        // overwrites only what comes behind it and ends within the line's room. Where the text
        // goes.
        char* Open(const ListingLayout& layout, const NumberField& number) {
            char* w = bytes + used;
            std::memcpy(w, layout.prefix.bytes, ListingLayout::kPiece);
            w += layout.prefix.size;
            std::memcpy(w, number.field, sizeof number.field);
            w += number.width;
            std::memcpy(w, layout.middle.bytes, ListingLayout::kPiece);
            return w + layout.middle.size;
        }
        void Close(const ListingLayout& layout, char* text, int length) {
            char* w = text + length;
            std::memcpy(w, layout.suffix.bytes, ListingLayout::kPiece);
            used = static_cast<std::size_t>(w + layout.suffix.size - bytes);
            ends.push_back(static_cast<int32_t>(used));
        }
        // Lines [first, last) together.
        std::string_view Line(int32_t first, int32_t last) const;
        void Clear();
    };

    char* Reopen(const char* text, int length);
    void CloseConsoleCopy(const char* text, int length, win::TextEncoding encoding,
                          const RunLine& run_line) {
        const ListingLayout& layout = console_layouts_[kind_];
        char* copy = console_.Open(layout, number_);
        std::memcpy(copy, text, static_cast<std::size_t>(length));
        console_.Close(layout, copy, length);
        encodings_.push_back(encoding);
        if (run_ != nullptr) run_lines_.push_back({run_line, length});
    }
    // Shows the console copies of lines [from, to): a piece for each run of lines in one encoding,
    // as the console takes a listing that was printed line by line.
    void ShowConsole(int32_t from, int32_t to);
    void Clear();

    ListingLayout result_layouts_[3];
    ListingLayout console_layouts_[3];
    int kind_ = 0;  // of the line opened last
    int16_t result_ = 0;
    const char* result_name_ = "";
    win::ListingRun* run_ = nullptr;
    bool stopped_ = false;
    // How many times the lines were written out, in all and when the line last opened was.
    int flushes_ = 0;
    int flushes_at_open_ = 0;
    NumberField number_;
    std::size_t capacity_ = 0;
    Lines lines_;
    Lines console_;
    // The room of collected lines, the result copy's and the console copy's; the lines of a
    // listing that is not collected are each laid out in a line's room of their own.
    std::unique_ptr<char[]> collected_[2];
    char one_line_[2][kLineRoom];
    std::vector<win::TextEncoding> encodings_;
    struct PendingRunLine {
        RunLine line;
        int text_length;
    };
    std::vector<PendingRunLine> run_lines_;  // beside encodings_, when there is a run
};
