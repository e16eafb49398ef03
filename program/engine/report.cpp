// The difference report: reads both files again, verbatim, and walks the match arrays to list
// every line as deleted, added or unchanged, to the result file and to the console. It hands
// nothing on: whatever happens inside it, the run has reached its end.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.h"
#include "engine_files.h"
#include "engine_report.h"
#include "messages.h"
#include "win/text.h"
#include "win/win.h"

namespace {

struct LineCursor {
    int32_t offset = 0;  // of the next line
    int16_t line = 1;    // its number
};

// Process-wide, rewound by every report.
LineCursor g_old_cursor;
LineCursor g_new_cursor;
int32_t g_changes = -1;
// The names of the report's files, for its messages.
const char* g_old_name = "";
const char* g_new_name = "";
const char* g_result_name = "";

// The run the console shows from its lines, when it asks for one, filled in step with the
// console's text; and whether the next changed line begins a hunk (each pass of the walk starts
// one).
win::ListingRun* g_run = nullptr;
bool g_hunk_begins = false;

// What the run needs of one listed line besides its bytes.
struct RunLine {
    win::LineKind kind;
    int32_t old_line;
    int32_t new_line;
    bool new_hunk;
};

// What the run keeps of a line of that kind, number in its file and place c in its step; the
// first changed line of a pass begins a hunk. Asked only while there is a run, so that a report
// without one spends nothing on it.
RunLine ForRun(win::LineKind kind, int16_t number, int c);

// Adds the line whose console copy is console_line (its line end included), ending in a text of
// text_length bytes, to the run.
void AddToRun(const RunLine& line, std::string_view console_line, std::size_t text_length,
              win::TextEncoding encoding) {
    if (!console_line.empty() && console_line.back() == '\n') console_line.remove_suffix(1);
    const std::size_t text_at =
        console_line.size() >= text_length ? console_line.size() - text_length : 0;
    g_run->Add(line.kind, line.old_line, line.new_line, console_line, text_at, encoding,
               line.new_hunk);
}

// One result-file line: the longest format, five digits and a full line buffer fit.
constexpr int kResultLine = 314;

// A listing format of plain bytes around one "%5d" (the number) and then one "%s" (the text), as
// every listing line has, cut into its three pieces once, so that a line is put together without
// the platform's formatter and its cost per call. Any other format is left to the formatter.
struct ListingFormat {
    explicit ListingFormat(const char* format) {
        const std::string_view f(format);
        const auto number = f.find("%5d");
        const auto text = f.find("%s");
        simple = number != std::string_view::npos && text != std::string_view::npos &&
                 number < text && f.find('%', number + 3) == text &&
                 f.find('%', text + 2) == std::string_view::npos && f.find('%') == number;
        if (!simple) return;
        prefix = f.substr(0, number);
        middle = f.substr(number + 3, text - number - 3);
        suffix = f.substr(text + 2);
        short_pieces =
            prefix.size() <= kPiece && middle.size() <= kPiece && suffix.size() <= kPiece;
        if (!short_pieces) return;
        std::copy(prefix.begin(), prefix.end(), prefix_bytes);
        std::copy(middle.begin(), middle.end(), middle_bytes);
        std::copy(suffix.begin(), suffix.end(), suffix_bytes);
    }
    bool simple = false;
    std::string_view prefix, middle, suffix;
    // The pieces again, each in a block of fixed size, when they fit: a line is then put together
    // with copies of a size known here, which the compiler makes a few moves, instead of a call
    // for every piece.
    static constexpr std::size_t kPiece = 16;
    bool short_pieces = false;
    char prefix_bytes[kPiece] = {};
    char middle_bytes[kPiece] = {};
    char suffix_bytes[kPiece] = {};
};

// The listing's formats are the program's own fixed texts, a few of them, and a report makes two
// steps for every changed block: each format is cut once, the first time it is used, and kept
// where it stands.
const ListingFormat& CutFormat(const char* format) {
    struct Known {
        const char* text;
        ListingFormat cut;
    };
    static std::deque<Known> known;
    for (const Known& k : known)
        if (k.text == format) return k.cut;
    return known.emplace_back(Known{format, ListingFormat(format)}).cut;
}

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
int NumberField(char* field, int number) {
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

// Copies piece to w, as a block of the piece's fixed size when blocks is true; the end.
char* PutPiece(char* w, std::string_view piece, const char* block, bool blocks) {
    if (!blocks) return std::copy(piece.begin(), piece.end(), w);
    std::memcpy(w, block, ListingFormat::kPiece);
    return w + piece.size();
}

// The line as the formatter makes it, with its length; -1 for a format that is not simple or a
// line that would not fit in room bytes.
int FormatListingLine(char* out, int room, const ListingFormat& format, int number,
                      const char* text) {
    if (!format.simple) return -1;
    char field[12];
    const int field_size = NumberField(field, number);
    const auto length = std::strlen(text);
    const std::size_t total = format.prefix.size() + static_cast<std::size_t>(field_size) +
                              format.middle.size() + length + format.suffix.size();
    if (total >= static_cast<std::size_t>(room)) return -1;
    // Each block copied whole overwrites only bytes that the next pieces write again, and the
    // last one ends within the buffer.
    const bool blocks =
        format.short_pieces && total + ListingFormat::kPiece < static_cast<std::size_t>(room);
    char* w = PutPiece(out, format.prefix, format.prefix_bytes, blocks);
    std::memcpy(w, field, static_cast<std::size_t>(field_size));
    w += field_size;
    w = PutPiece(w, format.middle, format.middle_bytes, blocks);
    std::memcpy(w, text, length);
    w += length;
    w = PutPiece(w, format.suffix, format.suffix_bytes, blocks);
    *w = '\0';
    return static_cast<int>(w - out);
}

// The result-file lines of one report on their way to the file. Where no fault can be injected
// (the backend's hooks are plain), the report collects its lines here and writes them in one
// piece when the walk is over, or when the room is full: a single system call, into exactly the
// disk space the listing takes, instead of a write, a position and a switch of prompts for every
// line. Each line's console copy waits beside it, since it is shown only once its line is in the
// file; and when the disk takes only part of them, the lines it did not take go the usual way, a
// WriteAt each, so that the message, Retry and Cancel come at the very line that did not fit.
// Before a read that may ask the user (one that failed in memory) everything collected is
// handed over first, so the user sees what the line-by-line report shows, in the same order.
class PendingListing {
  public:
    // Room for expected bytes of each copy, for lines of the result file result. False, with
    // nothing collected from here on, when the memory is not there.
    bool Start(int16_t result, std::size_t expected, bool console) {
        result_ = result;
        stopped_ = false;
        // The last line is laid out in a whole line's room.
        capacity_ = std::min(expected + kLineRoom, kMostRoom);
        lines_.bytes.reset(new (std::nothrow) char[capacity_]);
        if (console) console_.bytes.reset(new (std::nothrow) char[capacity_]);
        if (lines_.bytes == nullptr || (console && console_.bytes == nullptr)) Stop();
        return Active();
    }
    bool Active() const { return lines_.bytes != nullptr; }
    void Stop() {
        lines_ = Lines{};
        console_ = Lines{};
        encodings_.clear();
        run_lines_.clear();
    }

    bool Full() const {
        return lines_.used + kLineRoom > capacity_ || console_.used + kLineRoom > capacity_;
    }
    // Lays out the line of that number in format up to its text, which is to be put where this
    // says; the room must not be full.
    char* Open(const ListingFormat& format, int number) {
        return lines_.Open(format, number_.Of(number));
    }
    // How many times the lines were written out: a line opened before a Flush is to be opened
    // again behind it.
    int Flushes() const { return flushes_; }
    // Opens the line of that number again, at the start of the room that a Flush emptied while its
    // text of length bytes was cut at text (a read that asked the user), and moves the text there;
    // where it stands now.
    char* Reopen(const ListingFormat& format, int number, const char* text, int length) {
        // The new place may overlap the old one, and the line's pieces are laid out as blocks.
        char kept[kMaxLineSize];
        std::memcpy(kept, text, static_cast<std::size_t>(length));
        char* at = lines_.Open(format, number_.Of(number));
        std::memcpy(at, kept, static_cast<std::size_t>(length));
        return at;
    }
    // Ends the line opened last, whose text of length bytes stands at text now, and adds its copy
    // in console_format when the console is kept (and the run's record of it, when there is one).
    void Close(const ListingFormat& format, const ListingFormat& console_format, int number,
               char* text, int length, win::TextEncoding encoding, win::LineKind kind, int c) {
        lines_.Close(format, text, length);
        if (console_.bytes == nullptr) return;
        char* copy = console_.Open(console_format, number_.Of(number));
        std::memcpy(copy, text, static_cast<std::size_t>(length));
        console_.Close(console_format, copy, length);
        encodings_.push_back(encoding);
        if (g_run != nullptr)
            run_lines_.push_back({ForRun(kind, static_cast<int16_t>(number), c), length});
    }

    // Writes the lines collected to the result file and shows their console copies. 1 when the
    // user cancelled a write that failed, and the report must stop (Stopped tells it later).
    int16_t Flush() {
        const auto count = static_cast<int32_t>(lines_.ends.size());
        const int32_t whole = WriteRecords(result_, lines_.bytes.get(), lines_.ends.data(), count);
        ShowConsole(0, whole);
        for (int32_t i = whole; i < count && !stopped_; ++i) {
            ShowConsole(i, i + 1);
            const std::string_view line = lines_.Line(i, i + 1);
            stopped_ = WriteAt(result_, line.data(), static_cast<int16_t>(line.size()), -1,
                               g_result_name) == -1;
        }
        lines_.Clear();
        console_.Clear();
        encodings_.clear();
        run_lines_.clear();
        ++flushes_;
        return stopped_ ? 1 : 0;
    }
    bool Stopped() const { return stopped_; }

  private:
    // Shows the console copies of lines [from, to): a piece for each run of lines in one encoding,
    // as the console takes a listing that was printed line by line.
    void ShowConsole(int32_t from, int32_t to) {
        if (console_.bytes == nullptr) return;
        while (from < to) {
            int32_t end = from + 1;
            while (end < to && encodings_[end] == encodings_[from]) ++end;
            win::ConsoleWrite(console_.Line(from, end), encodings_[from]);
            if (g_run != nullptr)
                for (int32_t i = from; i < end; ++i)
                    AddToRun(run_lines_[i].line, console_.Line(i, i + 1),
                             static_cast<std::size_t>(run_lines_[i].text_length), encodings_[i]);
            from = end;
        }
    }

    // One line's room: three pieces, the number, the longest text and one block more, as each
    // piece is copied as a whole block.
    static constexpr std::size_t kLineRoom = 4 * ListingFormat::kPiece + 12 + kMaxLineSize;
    // A listing longer than this is written in more than one piece.
    static constexpr std::size_t kMostRoom = 16 * 1024 * 1024;

    // The number field of the line listed last. The lines of a step are numbered one after the
    // other, so a field mostly comes from the one before by adding one to its last digit.
    struct LineNumber {
        int number = -2;
        int width = 0;
        char field[12];

        const LineNumber& Of(int next) {
            if (next == number) return *this;
            int at = width - 1;
            if (next != number + 1 || next > 99999 || next < 1) {
                width = NumberField(field, next);
                at = -1;
            }
            for (; at >= 0 && field[at] == '9'; --at) field[at] = '0';
            if (at >= 0) field[at] = field[at] == ' ' ? '1' : static_cast<char>(field[at] + 1);
            number = next;
            return *this;
        }
    };

    // Lines one behind the other, with the end of each.
    struct Lines {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
        std::vector<int32_t> ends;

        // A line is laid out as FormatListingLine lays it out, each piece copied as a block of
        // its fixed size, which overwrites only what comes behind it: the collecting starts only
        // with simple formats of short pieces, whose lines always fit their room. Where the text
        // goes.
        char* Open(const ListingFormat& format, const LineNumber& number) {
            char* w = bytes.get() + used;
            std::memcpy(w, format.prefix_bytes, ListingFormat::kPiece);
            w += format.prefix.size();
            std::memcpy(w, number.field, sizeof number.field);
            w += number.width;
            std::memcpy(w, format.middle_bytes, ListingFormat::kPiece);
            return w + format.middle.size();
        }
        void Close(const ListingFormat& format, char* text, int length) {
            char* w = text + length;
            std::memcpy(w, format.suffix_bytes, ListingFormat::kPiece);
            used = static_cast<std::size_t>(w + format.suffix.size() - bytes.get());
            ends.push_back(static_cast<int32_t>(used));
        }
        // Lines [first, last) together.
        std::string_view Line(int32_t first, int32_t last) const {
            const int32_t from = first > 0 ? ends[first - 1] : 0;
            return {bytes.get() + from, static_cast<std::size_t>(ends[last - 1] - from)};
        }
        void Clear() {
            used = 0;
            ends.clear();
        }
    };

    int16_t result_ = 0;
    bool stopped_ = false;
    int flushes_ = 0;
    LineNumber number_;
    std::size_t capacity_ = 0;
    Lines lines_;
    Lines console_;  // without bytes when the console is not kept
    std::vector<win::TextEncoding> encodings_;
    struct PendingRunLine {
        RunLine line;
        int text_length;
    };
    std::vector<PendingRunLine> run_lines_;  // beside encodings_, when the console keeps a run
};

// The listing of the report under way, when it is collected.
PendingListing g_pending;

// A read is about to ask the user: what the report holds back goes first.
bool FlushBeforeAsking() { return g_pending.Flush() == 0; }

// Lists one line at once: its console copy first, then the result-file line. 1 when a failed
// write was cancelled.
int16_t ListLine(const ListingFormat& console, const ListingFormat& listing, int number,
                 const char* line, const char* console_format, const char* result_format,
                 int16_t result, win::TextEncoding encoding, win::LineKind kind, int c) {
    char formatted[kResultLine];
    if (W_FLAG != 0) {
        int len = FormatListingLine(formatted, kResultLine, console, number, line);
        if (len >= 0) {
            win::ConsoleWrite(std::string_view(formatted, static_cast<std::size_t>(len)), encoding);
        } else {
            win::ConsolePrintfAs(encoding, console_format, number, line);
            len = -1;
        }
        if (g_run != nullptr) {
            // A line too long for the buffer goes to the run as far as the formatter takes it.
            char longer[win::kFormatLimit];
            const char* shown = formatted;
            if (len < 0) {
                len = win::wsprintf(longer, console_format, number, line);
                shown = longer;
            }
            AddToRun(ForRun(kind, static_cast<int16_t>(number), c),
                     std::string_view(shown, static_cast<std::size_t>(len)), std::strlen(line),
                     encoding);
        }
    }
    if (result == 0) return 0;
    int len = FormatListingLine(formatted, kResultLine, listing, number, line);
    if (len < 0) len = win::wsprintf(formatted, result_format, number, line);
    return WriteAt(result, formatted, static_cast<int16_t>(len), -1, g_result_name) == -1 ? 1 : 0;
}

int16_t Step(LineCursor& cursor, int16_t kind, int16_t count, int16_t file, const char* name,
             int16_t line_size, int16_t result, const char* console_format,
             const char* result_format) {
    if (kind == STEP_RESET) {
        cursor = LineCursor{};
        return 0;
    }
    // Filled by each read before they are looked at.
    char window[kMaxLineSize];
    char line[kMaxLineSize];
    // A skipped line is only read.
    const bool listed = kind != STEP_SKIP;
    const ListingFormat* console = listed ? &CutFormat(console_format) : nullptr;
    const ListingFormat* listing = listed ? &CutFormat(result_format) : nullptr;
    LineReader reader(file, name, line_size, window);
    const bool collect = result != 0 && g_pending.Active();
    if (collect) reader.CallBeforeAsking(FlushBeforeAsking);
    const win::TextEncoding encoding =
        listed && W_FLAG != 0 ? TraitsOf(file).encoding : win::TextEncoding::kCp932;
    const bool old_side = &cursor == &g_old_cursor;
    const win::LineKind shown = old_side            ? win::LineKind::kDeleted
                                : kind == STEP_SAME ? win::LineKind::kUnchanged
                                                    : win::LineKind::kAdded;
    for (int c = 0; c < count; ++c) {
        if (collect && listed) {
            // The line is cut straight into its place in the listing.
            if (g_pending.Full() && g_pending.Flush() != 0) return 1;
            const int flushes = g_pending.Flushes();
            char* text = g_pending.Open(*listing, cursor.line);
            int16_t length = 0;
            if (!reader.Next(text, &cursor.offset, &length)) return g_pending.Stopped() ? 1 : 0;
            if (g_pending.Flushes() != flushes)
                text = g_pending.Reopen(*listing, cursor.line, text, length);
            g_pending.Close(*listing, *console, cursor.line, text, length, encoding, shown, c);
        } else {
            if (!reader.Next(line, &cursor.offset)) return collect && g_pending.Stopped() ? 1 : 0;
            if (listed && ListLine(*console, *listing, cursor.line, line, console_format,
                                   result_format, result, encoding, shown, c) != 0)
                return 1;
        }
        ++cursor.line;
    }
    return 0;
}

RunLine ForRun(win::LineKind kind, int16_t number, int c) {
    RunLine line{kind, 0, 0, false};
    if (kind == win::LineKind::kDeleted) {
        line.old_line = number;
    } else {
        line.new_line = number;
        // An unchanged line is listed before the old cursor passes it.
        if (kind == win::LineKind::kUnchanged) line.old_line = g_old_cursor.line + c;
    }
    if (kind != win::LineKind::kUnchanged) line.new_hunk = std::exchange(g_hunk_begins, false);
    return line;
}

// True when result names the same file as one of the inputs, through whatever path or link:
// creating it would empty that input before it is read.
bool NamesInputFile(const char* result, const char* old_name, const char* new_name) {
    return win::IsSameFile(result, old_name) || win::IsSameFile(result, new_name);
}

}  // namespace

int16_t StepOldLines(int16_t kind, int16_t count, int16_t file, int16_t line_size, int16_t result) {
    const char* console = kind == STEP_SAME ? qimtext::kUnchangedConsole : qimtext::kDeletedConsole;
    const char* formatted = kind == STEP_SAME ? qimtext::kUnchangedResult : qimtext::kDeletedResult;
    return Step(g_old_cursor, kind, count, file, g_old_name, line_size, result, console, formatted);
}

int16_t StepNewLines(int16_t kind, int16_t count, int16_t file, int16_t line_size, int16_t result) {
    const char* console = kind == STEP_SAME ? qimtext::kUnchangedConsole : qimtext::kAddedConsole;
    const char* formatted = kind == STEP_SAME ? qimtext::kUnchangedResult : qimtext::kAddedResult;
    return Step(g_new_cursor, kind, count, file, g_new_name, line_size, result, console, formatted);
}

int32_t LastReportChanges() { return g_changes; }

namespace {

// The files of one report: both inputs open for reading and, when a result name is given, the
// result file created empty (0 for none). False, with every file it opened closed again, when an
// input cannot be opened or the result cannot be made; the user has been told.
struct ReportFiles {
    int16_t old_file = -1;
    int16_t new_file = -1;
    int16_t result = 0;
};

bool OpenReportFiles(const char* old_name, const char* new_name, const char* result_name,
                     ReportFiles* files) {
    files->old_file = OpenInputFile(old_name, 0);
    if (files->old_file == -1) return false;
    files->new_file = OpenInputFile(new_name, 0);
    bool ok = files->new_file != -1;
    if (ok && result_name != nullptr && *result_name != '\0') {
        if (NamesInputFile(result_name, old_name, new_name)) {
            char text[win::kFormatLimit];
            win::wsprintf(text, qimtext::kResultIsInput, result_name);
            win::MessageBox(win::GetActiveWindow(), text, qimtext::kCreateCaption,
                            win::MB_OK | win::MB_ICONSTOP);
            ok = false;
        } else {
            files->result = CreateResultFile(result_name);
            ok = files->result != -1;
        }
    }
    if (!ok) {
        win::_lclose(files->old_file);
        if (files->new_file != -1) win::_lclose(files->new_file);
    }
    return ok;
}

// Collects the result-file lines of this report to write them in one piece, where the backend
// injects no faults: the platform hands out an input's bytes in place only then. The room is what
// the listing can take at most: the text of every line of both files and each line's fixed part.
void StartCollecting(const ReportFiles& files, int16_t n, int16_t m) {
    const char* const formats[] = {qimtext::kDeletedResult,   qimtext::kAddedResult,
                                   qimtext::kUnchangedResult, qimtext::kDeletedConsole,
                                   qimtext::kAddedConsole,    qimtext::kUnchangedConsole};
    std::size_t fixed = 0;
    for (const char* format : formats) {
        const ListingFormat& cut = CutFormat(format);
        if (!cut.simple || !cut.short_pieces) return;
        fixed = std::max(fixed, cut.prefix.size() + cut.middle.size() + cut.suffix.size() + 5);
    }
    if (!win::ReadsInPlace(files.old_file) || !win::ReadsInPlace(files.new_file)) return;
    const long old_bytes = win::filelength(files.old_file);
    const long new_bytes = win::filelength(files.new_file);
    if (old_bytes < 0 || new_bytes < 0) return;
    g_pending.Start(
        files.result,
        static_cast<std::size_t>(old_bytes + new_bytes) + fixed * static_cast<std::size_t>(n + m),
        W_FLAG != 0);
}

// Lists both files from their first lines, pass by pass: the deleted run, the added run, then
// the unchanged run. The number of lines marked deleted or added, or -1 when a cancelled write
// stopped the walk.
int32_t WalkListing(int16_t n, int16_t m, int16_t line_size, const int16_t* old_to_new,
                    const int16_t* new_to_old, const ReportFiles& files) {
    int32_t changes = 0;
    int i = 1;
    int j = 1;
    // Each test reads the array entry before the bound: the sentinels at n + 1 and m + 1 stop
    // every run at the end of its file.
    while (i <= n || j <= m) {
        g_hunk_begins = true;
        int d = 0;
        while (old_to_new[i] == 0 && i <= n) {
            ++i;
            ++d;
        }
        changes += d;
        if (StepOldLines(STEP_MARK, static_cast<int16_t>(d), files.old_file, line_size,
                         files.result) != 0)
            return -1;
        int a = 0;
        while (new_to_old[j] == 0 && j <= m) {
            ++j;
            ++a;
        }
        changes += a;
        if (StepNewLines(STEP_MARK, static_cast<int16_t>(a), files.new_file, line_size,
                         files.result) != 0)
            return -1;
        int u = 0;
        while (old_to_new[i] == j && i <= n && j <= m) {
            ++i;
            ++j;
            ++u;
        }
        if (StepNewLines(PA_FLAG ? STEP_SAME : STEP_SKIP, static_cast<int16_t>(u), files.new_file,
                         line_size, files.result) != 0 ||
            StepOldLines(STEP_SKIP, static_cast<int16_t>(u), files.old_file, line_size,
                         files.result) != 0)
            return -1;
    }
    return changes;
}

}  // namespace

void WriteReport(const char* old_name, const char* new_name, const char* result_name, int16_t n,
                 int16_t m, int16_t line_size, const int16_t* old_to_new,
                 const int16_t* new_to_old) {
    g_changes = -1;
    StepOldLines(STEP_RESET, 0, 0, line_size, 0);
    StepNewLines(STEP_RESET, 0, 0, line_size, 0);
    g_old_name = old_name;
    g_new_name = new_name;
    g_result_name = result_name;
    ReportFiles files;
    if (!OpenReportFiles(old_name, new_name, result_name, &files)) return;
    // The console's run begins once there is something to list: a report that cannot open its
    // files lists nothing, not even the closing rule.
    g_run = W_FLAG != 0 ? win::ConsoleRunBegin(old_name, new_name) : nullptr;
    if (g_run != nullptr) {
        // The listing holds at most every line of both files, each at most a full line.
        const auto lines = static_cast<std::size_t>(n + m);
        const long bytes = win::filelength(files.old_file) + win::filelength(files.new_file);
        g_run->Reserve(lines, std::min(static_cast<std::size_t>(std::max(bytes, 0L)) + 24 * lines,
                                       lines * (kMaxLineSize + 24)));
    }
    if (files.result != 0) StartCollecting(files, n, m);
    g_changes = WalkListing(n, m, line_size, old_to_new, new_to_old, files);
    // A file that changed while it was listed fails the run, before the collected listing goes
    // anywhere, as does any trouble the user was told of and no retry mended: the result file
    // then stays as it was.
    if (g_changes != -1 &&
        (!InputUnchanged(files.old_file, old_name) || !InputUnchanged(files.new_file, new_name)))
        g_changes = -1;
    if (g_pending.Active()) {
        if (g_changes != -1 && g_pending.Flush() != 0) g_changes = -1;
        g_pending.Stop();
    }
    if (g_run != nullptr) {
        g_run->End();
        g_run = nullptr;
        win::ConsoleRunEnd();
    }
    if (W_FLAG != 0) win::ConsoleWrite(qimtext::kClosingRule);
    win::_lclose(files.old_file);
    win::_lclose(files.new_file);
    if (files.result != 0 &&
        !CloseResultFile(files.result, g_changes != -1 && RunTroubleMended(), result_name))
        g_changes = -1;
    g_old_name = g_new_name = g_result_name = "";
}
