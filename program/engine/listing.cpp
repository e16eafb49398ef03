// The listing writer: each listed line laid out by its kind's layout, with its number from one
// formatter, into the result file's copy and the console's; collected and written in one piece
// where the listing may be, else written line by line.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "engine_files.h"
#include "engine_listing.h"
#include "messages.h"
#include "win/win.h"

namespace {

// The two digits of 0..99, for numbers put together two digits at a time.
constexpr struct DigitPairs {
    char pairs[200];
    constexpr DigitPairs() : pairs() {
        for (int i = 0; i < 100; ++i) {
            pairs[2 * i] = static_cast<char>('0' + i / 10);
            pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
} kDigitPairs;

// The number as "%5d" writes it, into field (room for 12 bytes); its length. A line number (0 to
// 99999) is put together two digits at a time, its leading zeros then blanked.
int FormatNumber(char* field, int number) {
    if (number >= 0 && number <= 99999) {
        const auto value = static_cast<unsigned>(number);
        const unsigned high = value / 100;
        field[0] = static_cast<char>('0' + high / 100);
        std::memcpy(field + 1, kDigitPairs.pairs + 2 * (high % 100), 2);
        std::memcpy(field + 3, kDigitPairs.pairs + 2 * (value % 100), 2);
        const int blanks = value >= 10000  ? 0
                           : value >= 1000 ? 1
                           : value >= 100  ? 2
                           : value >= 10   ? 3
                                           : 4;
        for (int b = 0; b < blanks; ++b) field[b] = ' ';
        return 5;
    }
    char digits[12];
    int d = 0;
    unsigned magnitude =
        number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[d++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) digits[d++] = '-';
    int w = 0;
    for (int pad = d; pad < 5; ++pad) field[w++] = ' ';
    while (d > 0) field[w++] = digits[--d];
    return w;
}

ListingLayout::Piece PieceOf(std::string_view bytes) {
    ListingLayout::Piece piece;
    piece.size = std::min(bytes.size(), ListingLayout::kPiece);
    std::copy_n(bytes.begin(), piece.size, piece.bytes);
    return piece;
}

}  // namespace

ListingLayout LayoutOf(const char* format) {
    const std::string_view f(format);
    const auto number = f.find("%5d");
    const auto text = f.find("%s", number);
    ListingLayout layout;
    layout.prefix = PieceOf(f.substr(0, number));
    layout.middle = PieceOf(f.substr(number + 3, text - number - 3));
    layout.suffix = PieceOf(f.substr(text + 2));
    return layout;
}

const NumberField& NumberField::Of(int next) {
    if (next == number) return *this;
    int at = width - 1;
    if (next != number + 1 || next > 99999 || next < 1) {
        width = FormatNumber(field, next);
        at = -1;
    }
    for (; at >= 0 && field[at] == '9'; --at) field[at] = '0';
    if (at >= 0) field[at] = field[at] == ' ' ? '1' : static_cast<char>(field[at] + 1);
    number = next;
    return *this;
}

std::string_view Listing::Lines::Line(int32_t first, int32_t last) const {
    const int32_t from = first > 0 ? ends[first - 1] : 0;
    return {bytes + from, static_cast<std::size_t>(ends[last - 1] - from)};
}

void Listing::Lines::Clear() {
    used = 0;
    ends.clear();
}

bool Listing::Start(int16_t result, const char* result_name, bool console, win::ListingRun* run,
                    bool collect, std::size_t expected) {
    // The formats of each kind, deleted, added and unchanged, as the result file and the console
    // show them.
    const char* const result_formats[3] = {qimtext::kDeletedResult, qimtext::kAddedResult,
                                           qimtext::kUnchangedResult};
    const char* const console_formats[3] = {qimtext::kDeletedConsole, qimtext::kAddedConsole,
                                            qimtext::kUnchangedConsole};
    for (int kind = 0; kind < 3; ++kind) {
        result_layouts_[kind] = LayoutOf(result_formats[kind]);
        console_layouts_[kind] = LayoutOf(console_formats[kind]);
    }
    result_ = result;
    result_name_ = result_name;
    run_ = console ? run : nullptr;
    stopped_ = false;
    number_ = NumberField{};
    Stop();
    if (collect) {
        // The last line is laid out in a whole line's room.
        capacity_ = std::min(expected + kLineRoom, kMostRoom);
        collected_[0].reset(new (std::nothrow) char[capacity_]);
        if (console) collected_[1].reset(new (std::nothrow) char[capacity_]);
        if (collected_[0] == nullptr || (console && collected_[1] == nullptr)) Stop();
    }
    if (Collecting()) {
        lines_.bytes = collected_[0].get();
        console_.bytes = collected_[1].get();
    } else {
        capacity_ = kLineRoom;
        lines_.bytes = one_line_[0];
        console_.bytes = console ? one_line_[1] : nullptr;
    }
    return Collecting();
}

void Listing::Stop() {
    collected_[0].reset();
    collected_[1].reset();
    lines_ = Lines{};
    console_ = Lines{};
    capacity_ = 0;
    encodings_.clear();
    run_lines_.clear();
}

char* Listing::Reopen(const char* text, int length) {
    // The new place may overlap the old one, and the line's pieces are laid out as blocks.
    char kept[kMaxLineSize];
    std::memcpy(kept, text, static_cast<std::size_t>(length));
    char* at = lines_.Open(result_layouts_[kind_], number_);
    std::memcpy(at, kept, static_cast<std::size_t>(length));
    return at;
}

int16_t Listing::Flush() {
    const auto count = static_cast<int32_t>(lines_.ends.size());
    const int32_t whole =
        Collecting() ? WriteRecords(result_, lines_.bytes, lines_.ends.data(), count) : 0;
    ShowConsole(0, whole);
    for (int32_t i = whole; i < count && !stopped_; ++i) {
        ShowConsole(i, i + 1);
        if (result_ == 0) continue;
        const std::string_view line = lines_.Line(i, i + 1);
        stopped_ = WriteAt(result_, line.data(), static_cast<int16_t>(line.size()), -1,
                           result_name_) == -1;
    }
    Clear();
    ++flushes_;
    return stopped_ ? 1 : 0;
}

void Listing::Clear() {
    lines_.Clear();
    console_.Clear();
    encodings_.clear();
    run_lines_.clear();
}

void Listing::ShowConsole(int32_t from, int32_t to) {
    if (console_.bytes == nullptr) return;
    while (from < to) {
        int32_t end = from + 1;
        while (end < to && encodings_[end] == encodings_[from]) ++end;
        win::ConsoleWrite(console_.Line(from, end), encodings_[from]);
        if (run_ != nullptr) {
            for (int32_t i = from; i < end; ++i) {
                // The run keeps the console line without its line end, and where its text begins.
                std::string_view line = console_.Line(i, i + 1);
                if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
                const auto text_length = static_cast<std::size_t>(run_lines_[i].text_length);
                const std::size_t text_at =
                    line.size() >= text_length ? line.size() - text_length : 0;
                const RunLine& r = run_lines_[i].line;
                run_->Add(r.kind, r.old_line, r.new_line, line, text_at, encodings_[i], r.new_hunk);
            }
        }
        from = end;
    }
}
