// The difference report: reads both files again, verbatim, and walks the match arrays to list
// every line as deleted, added or unchanged, to the result file and to the console. It hands
// nothing on: whatever happens inside it, the run has reached its end.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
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
// steps for every changed block: each format is cut once, the first time it is used.
ListingFormat CutFormat(const char* format) {
    struct Known {
        const char* text;
        ListingFormat cut;
    };
    static std::vector<Known> known;
    for (const Known& k : known)
        if (k.text == format) return k.cut;
    ListingFormat cut(format);
    if (known.size() < 16) known.push_back({format, cut});
    return cut;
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
// 99999) is put together two digits at a time.
int NumberField(char* field, int number) {
    if (number >= 0 && number <= 99999) {
        std::memset(field, ' ', 5);
        auto value = static_cast<unsigned>(number);
        int at = 5;
        while (value >= 100) {
            at -= 2;
            std::memcpy(field + at, kDigitPairs.pairs + 2 * (value % 100), 2);
            value /= 100;
        }
        if (value >= 10) {
            at -= 2;
            std::memcpy(field + at, kDigitPairs.pairs + 2 * value, 2);
        } else {
            field[--at] = static_cast<char>('0' + value);
        }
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

int16_t Step(LineCursor& cursor, int16_t kind, int16_t count, int16_t file, int16_t line_size,
             int16_t result, const char* console_format, const char* result_format) {
    if (kind == STEP_RESET) {
        cursor = LineCursor{};
        return 0;
    }
    // Filled by each read before they are looked at.
    char window[kMaxLineSize];
    char line[kMaxLineSize];
    char formatted[kResultLine];
    const ListingFormat console = CutFormat(console_format);
    const ListingFormat listing = CutFormat(result_format);
    LineReader reader(file, "", line_size, window);
    for (int c = 0; c < count; ++c) {
        if (!reader.Next(line, &cursor.offset)) return 0;
        if (kind != STEP_SKIP) {
            if (W_FLAG != 0) {
                const int len =
                    FormatListingLine(formatted, kResultLine, console, cursor.line, line);
                if (len >= 0) {
                    win::ConsoleWrite(std::string_view(formatted, static_cast<std::size_t>(len)),
                                      TraitsOf(file).encoding);
                } else {
                    win::ConsolePrintfAs(TraitsOf(file).encoding, console_format, cursor.line,
                                         line);
                }
            }
            if (result != 0) {
                int len = FormatListingLine(formatted, kResultLine, listing, cursor.line, line);
                if (len < 0) len = win::wsprintf(formatted, result_format, cursor.line, line);
                if (WriteAt(result, formatted, static_cast<int16_t>(len), -1, "") == -1) return 1;
            }
        }
        ++cursor.line;
    }
    return 0;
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
    return Step(g_old_cursor, kind, count, file, line_size, result, console, formatted);
}

int16_t StepNewLines(int16_t kind, int16_t count, int16_t file, int16_t line_size, int16_t result) {
    const char* console = kind == STEP_SAME ? qimtext::kUnchangedConsole : qimtext::kAddedConsole;
    const char* formatted = kind == STEP_SAME ? qimtext::kUnchangedResult : qimtext::kAddedResult;
    return Step(g_new_cursor, kind, count, file, line_size, result, console, formatted);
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
    ReportFiles files;
    if (!OpenReportFiles(old_name, new_name, result_name, &files)) return;
    g_changes = WalkListing(n, m, line_size, old_to_new, new_to_old, files);
    if (W_FLAG != 0) win::ConsoleWrite(qimtext::kClosingRule);
    win::_lclose(files.old_file);
    win::_lclose(files.new_file);
    if (files.result != 0) win::_lclose(files.result);
}
