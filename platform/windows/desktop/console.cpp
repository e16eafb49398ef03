// The console text window: a frame with the view, a find field and a status bar.
//
// The view draws its rows itself. A rich edit control would take 33,000 lines' text quickly, but
// each line's colours and each run of changed characters is one more selection and format message,
// and side by side would be a second control to keep in step; here the lines are kept once, the
// two views are two lists of rows over them, and a paint draws only the rows on the screen.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "faces.h"
#include "win/listing.h"
#include "win/text.h"
#include "win/win.h"
#include "win/windows_console.h"
#include "windows_text.h"

// The system's headers come last, <windows.h> before the others.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>
// clang-format on

#undef GetPrivateProfileString
#undef WritePrivateProfileString

namespace win::windows {
namespace {

constexpr wchar_t kFrameClass[] = L"QimConsoleWindow";
constexpr wchar_t kViewClass[] = L"QimConsoleView";
constexpr std::size_t kBatch = 64 * 1024;  // bytes gathered before they are shown
constexpr UINT_PTR kFlushTimer = 1;
constexpr int kDefaultPoints = 10;
// Zero and negative lengths are told apart below: a cut-off character is EINVAL, so the caller can
// come again with more bytes, an impossible one EILSEQ.
constexpr int kSmallestPoints = 6;
constexpr int kLargestPoints = 48;
constexpr int kMargin = 6;         // pixels left of a text, at 96 dots per inch
constexpr int kNumberColumns = 6;  // a line number and a blank, side by side
constexpr int kTabColumns = 8;
constexpr const char* kProfile = "QIMW.INI";
constexpr const char* kSection = "CONSOLE";
constexpr const char* kSideBySideKey = "SIDE_BY_SIDE";

constexpr COLORREF kPlainGround = RGB(255, 255, 255);
constexpr COLORREF kDeletedGround = RGB(255, 222, 222);
constexpr COLORREF kAddedGround = RGB(222, 255, 222);
constexpr COLORREF kDeletedMark = RGB(0xFF, 0xB4, 0xB4);
constexpr COLORREF kAddedMark = RGB(0xB4, 0xF0, 0xB4);
constexpr COLORREF kRunGround = RGB(232, 232, 240);  // a run's header and summary
constexpr COLORREF kFillerGround = RGB(240, 240, 240);
constexpr COLORREF kNumberInk = RGB(112, 112, 112);
constexpr COLORREF kChangeBar = RGB(64, 96, 176);  // beside the change gone to

// Decides a line's ground in CellLook and which of its two numbers CellNumber gives. kText is text
// written outside a run; kHeader and kSummary are the lines EndRun puts above and below one.
enum class Kind : std::uint8_t { kText, kDeleted, kAdded, kUnchanged, kHeader, kSummary };

// One line of the listing, kept once for both views. Rows, changes and line_row refer to it by its
// index in Impl::lines, which stays valid because lines are only ever appended.
struct Line {
    std::wstring text;
    Kind kind = Kind::kText;
    int old_number = 0;
    int new_number = 0;
    // Zero for a line outside the runs. Side by side a cell shows the text from here on, so places
    // and marks in such a cell count from body.
    int body = 0;   // where the file's own text starts, after the listing's mark and number
    int hunk = -1;  // the change it belongs to
    int run = -1;   // a listed line: its run and its place in it
    int at = -1;
    // The changed characters, in units of text: found when the line is first drawn.
    mutable bool marked = false;
    // Counted from the start of text, with the listing's mark and number included; CellLook shifts
    // them for a cell that starts at body.
    mutable std::vector<std::pair<int, int>> marks;
};

// Side by side: the lines facing each other (-1: filler), or one line across both columns.
struct Row {
    // Both are indices into Impl::lines. A row that spans has its line in left and -1 in right.
    int left = -1;
    int right = -1;
    bool spans = false;
};

// Both positions are kept so that a switch of views need not search for the change again;
// ChangeRow picks the one for the view shown.
struct Change {
    int line;  // its first line, that is its first row of the listing
    int row;   // its first row side by side
};

// A place in a cell's text.
struct Place {
    // The unit counts UTF-16 units of CellText. The column is missing here because a selection
    // keeps to one column, held in Impl::column.
    int row = 0;
    int unit = 0;
    // By row first and then by unit, so that std::min and std::max of anchor and caret give the
    // start and end of a selection whichever way it was dragged.
    bool operator<(const Place& o) const { return row != o.row ? row < o.row : unit < o.unit; }
    bool operator==(const Place& o) const { return row == o.row && unit == o.unit; }
};

// Columns of a fixed-pitch font, for the horizontal scroll range: a Japanese character takes two,
// half-width katakana one, a tab goes to the next stop.
int ColumnsOf(std::wstring_view text) {
    int columns = 0;
    for (wchar_t c : text) {
        if (c == L'\t') {
            // From column 3 a tab goes to (3 / 8 + 1) * 8 = 8, and from column 8 to 16, so it
            // takes at least one column.
            columns = (columns / kTabColumns + 1) * kTabColumns;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // the second half of a pair counts with the first
        } else {
            // The first half of a surrogate pair lies above 0x0370 and so brings the pair's two
            // columns. Greek and Cyrillic count as two as well, which at worst leaves the scroll
            // range a little wide.
            columns += c >= 0x0370 && !(c >= 0xFF61 && c <= 0xFF9F) ? 2 : 1;
        }
    }
    return columns;
}

// The names a run was given, as the layer spells names (UTF-8).
std::wstring NameToWide(std::string_view name) { return Utf8ToWide(name); }

// CharLowerBuffW changes the characters in place and keeps their number, so a position found in
// the lowered text is also one in the original. FindNext relies on that.
std::wstring Lowered(std::wstring_view text) {
    std::wstring out(text);
    if (!out.empty()) ::CharLowerBuffW(out.data(), static_cast<::DWORD>(out.size()));
    return out;
}

using DpiForWindow = UINT(WINAPI*)(::HWND);

UINT DpiOf(::HWND wnd) {
    // Looked up once at run time, since a direct import would keep the program from starting where
    // user32.dll has no GetDpiForWindow. Without it, or when it gives 0, the screen's own value
    // serves, and 96 if that is missing too.
    static auto dpi_for_window = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (wnd && dpi_for_window) {
        UINT dpi = dpi_for_window(wnd);
        if (dpi) return dpi;
    }
    ::HDC dc = ::GetDC(nullptr);
    int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
    ::ReleaseDC(nullptr, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

std::wstring SystemMessage(::DWORD error) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own buffer here,
    // which must go back through LocalFree. Null means that there is no text for the error, and
    // the number is shown instead.
    wchar_t* text = nullptr;
    ::DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = n && text ? std::wstring(text, n) : L"エラー " + std::to_wstring(error);
    if (text) ::LocalFree(text);
    // System messages end in a line end, which would leave a blank line in the message box.
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' '))
        out.pop_back();
    return out;
}

}  // namespace

// The state and the windows behind Console. Text outside a run goes from Write into pending and
// through Flush and AddLine into lines; a run's lines come from its ListingRun when EndRun is
// called. Each line is also entered in rows, so both views are ready at any time and side merely
// picks the one that RowCount, LineAt and the drawing use. The window procedures reach this object
// through a pointer kept in the windows, so it must stay at one address while they exist.
struct Console::Impl {
    ::HINSTANCE instance = nullptr;
    ::HICON icon = nullptr;
    ::HICON small_icon = nullptr;
    ::HWND frame = nullptr;
    ::HWND view = nullptr;
    ::HWND status = nullptr;
    ::HWND find_label = nullptr;
    ::HWND find_field = nullptr;
    // The edit control's own procedure, to which FieldProc passes what it does not take.
    WNDPROC field_proc = nullptr;
    ::HFONT font = nullptr;
    ::HFONT ui_font = nullptr;
    ::HDC measure = nullptr;
    std::wstring title = L"QIM";
    bool open = false;
    // Set once PlaceBeside has put the window somewhere, so that a later Open leaves it where the
    // user moved it.
    bool placed = false;
    bool find_shown = false;

    // What was written: every byte for Save, and what is not shown yet in runs of one encoding.
    std::string listing;
    // Neighbouring bytes of one encoding. A change of encoding begins a new entry, since each must
    // be decoded by itself.
    struct Pending {
        TextEncoding encoding;
        std::string bytes;
    };
    std::vector<Pending> pending;
    // The bytes held in pending altogether, which Write compares with kBatch.
    std::size_t pending_bytes = 0;
    // Kept from one Flush to the next; the rest of the line is appended when it comes.
    std::wstring open_line;  // a line whose end has not come yet

    // The runs as the report listed them; the text written while one is open is its lines.
    std::vector<std::unique_ptr<ListingRun>> runs;
    // While set, Write adds to listing alone and the last entry of runs is the one being filled.
    bool in_run = false;

    std::vector<Line> lines;
    std::vector<Row> rows;        // side by side
    // Parallel to lines, one entry each. EndRun fills its part with -1 first and then with rows.
    std::vector<int> line_row;    // each line's row side by side
    std::vector<Change> changes;  // across runs
    // It only grows, and it is in columns rather than pixels, so a change of font needs no new
    // count.
    int widest = 0;               // columns of the widest line

    bool side = false;
    int points = kDefaultPoints;
    UINT dpi = 96;
    int line_height = 16;
    int char_width = 8;
    // A cache that UnitWidth fills while drawing and measuring, hence mutable; MakeFonts empties
    // it.
    mutable std::vector<int> widths;  // per UTF-16 unit of the font, -1 until measured
    // The first row drawn. Callers may set it and left out of range, as UpdateScrollBars brings
    // both back.
    int top = 0;
    int left = 0;  // pixels scrolled to the right

    // Rows here belong to the view shown, so SetSideBySide resets both. Equal places mean that
    // nothing is selected.
    Place anchor, caret;
    int column = 0;  // the column of the selection and the caret
    // Takes the place of anchor and caret when set, and covers lines that arrive later too, as the
    // rows are counted when the selection is used.
    bool everything = false;
    bool selecting = false;
    // Where F8 and a search without a selection go on from. -1 stands before the first row, so
    // that a change in row 0 can still be found going forward.
    int caret_row = -1;
    int change = -1;  // the change gone to
    std::wstring find_said;

    // ---- the rows -------------------------------------------------------------------------------

    int RowCount() const { return static_cast<int>(side ? rows.size() : lines.size()); }
    // Each row of the plain listing spans. Side by side the row is not checked, so it must be
    // below RowCount.
    bool RowSpans(int row) const { return !side || rows[static_cast<std::size_t>(row)].spans; }
    int ColumnsAt(int row) const { return RowSpans(row) ? 1 : 2; }
    // Null for filler, for a row out of range and for a column the row does not have; CellText,
    // CellNumber and CellLook build on this. The pointer points into lines and holds until a line
    // is added.
    const Line* LineAt(int row, int col) const {
        if (row < 0 || row >= RowCount()) return nullptr;
        if (!side) return col == 0 ? &lines[static_cast<std::size_t>(row)] : nullptr;
        const Row& r = rows[static_cast<std::size_t>(row)];
        int index = r.spans ? (col == 0 ? r.left : -1) : (col == 0 ? r.left : r.right);
        return index < 0 ? nullptr : &lines[static_cast<std::size_t>(index)];
    }
    // A row with filler on the left is known by its right line. The row must exist, since it is
    // used as an index.
    int LineOfRow(int row) const {
        if (!side) return row;
        const Row& r = rows[static_cast<std::size_t>(row)];
        return r.left >= 0 ? r.left : r.right;
    }
    int RowOfLine(int line) const { return side ? line_row[static_cast<std::size_t>(line)] : line; }
    // A view of the line's own text and no copy. It must not be held across Flush or EndRun, which
    // may move the lines.
    std::wstring_view CellText(int row, int col) const {
        const Line* line = LineAt(row, col);
        if (line == nullptr) return {};
        std::wstring_view text = line->text;
        return RowSpans(row) ? text : text.substr(static_cast<std::size_t>(line->body));
    }
    // 0 stands for no number. Side by side the column decides between old and new; in a row across
    // both columns the kind does, a deleted line having its place in the old file.
    int CellNumber(int row, int col) const {
        const Line* line = LineAt(row, col);
        if (line == nullptr) return 0;
        if (!RowSpans(row)) return col == 0 ? line->old_number : line->new_number;
        return line->kind == Kind::kDeleted ? line->old_number : line->new_number;
    }
    ConsoleLook CellLook(int row, int col) const {
        const Line* line = LineAt(row, col);
        // Without a line the cell is filler, and its ground is the whole of its look.
        ConsoleLook look{line ? kPlainGround : kFillerGround, {}};
        if (line == nullptr) return look;
        COLORREF mark = kPlainGround;
        switch (line->kind) {
            case Kind::kDeleted:
                look.ground = kDeletedGround;
                mark = kDeletedMark;
                break;
            case Kind::kAdded:
                look.ground = kAddedGround;
                mark = kAddedMark;
                break;
            case Kind::kHeader:
            case Kind::kSummary:
                look.ground = kRunGround;
                break;
            default:
                break;
        }
        // With body 8, units 10 to 12 of the line are units 2 to 4 of a cell side by side, which
        // starts at body. In the listing the whole line is shown and nothing is shifted.
        int shift = RowSpans(row) ? 0 : line->body;
        for (auto [begin, end] : MarksOf(*line))
            look.marks.push_back({begin - shift, end - shift, mark});
        return look;
    }

    // A changed line's changed characters against the line it faces, as units of its text.
    const std::vector<std::pair<int, int>>& MarksOf(const Line& line) const {
        // The comparison is made once for a line, and only when somebody asks for its look, so
        // lines that never come on the screen cost nothing.
        if (line.marked || line.run < 0) return line.marks;
        // Set before the outcome is known, so that a line without a partner is not looked up again
        // at every paint.
        line.marked = true;
        const ListingRun& run = *runs[static_cast<std::size_t>(line.run)];
        const auto at = static_cast<std::size_t>(line.at);
        std::ptrdiff_t partner = PartnerOf(run, at);
        if (partner < 0) return line.marks;
        const ListedLine& self = run[at];
        const ListedLine& other = run[static_cast<std::size_t>(partner)];
        // The comparison wants the old line first. Which of the two this line is also decides
        // which of the two span lists belongs to it.
        const bool old_side = self.kind == LineKind::kDeleted;
        const ListedLine& old_line = old_side ? self : other;
        const ListedLine& new_line = old_side ? other : self;
        ChangedSpans spans = ChangedCharacters(run.Text(old_line), old_line.encoding,
                                               run.Text(new_line), new_line.encoding);
        std::string_view text = run.Text(self);
        // Bytes of the text to units of the line: the part before the text is ASCII.
        auto units = [&](std::size_t bytes) {
            // The bytes before the place are decoded and their units counted. In UTF-8 a span that
            // begins at byte 6, behind two kanji of three bytes each, begins at unit 8 + 2 = 10
            // when body is 8.
            return line.body +
                   static_cast<int>(
                       Utf8ToWide(DecodeToUtf8(text.substr(0, bytes), self.encoding)).size());
        };
        for (const ByteSpan& span : old_side ? spans.old_spans : spans.new_spans)
            line.marks.emplace_back(units(span.begin), units(span.end));
        return line.marks;
    }

    // ---- lines coming in ------------------------------------------------------------------------

    // A line of text outside the runs (the closing rule), across both columns.
    void AddLine(Line line) {
        // Taken before the line is appended, so it is the index the line will have. Rows, line_row
        // and lines must grow together here, or later lookups by index would go wrong.
        const int index = static_cast<int>(lines.size());
        rows.push_back({index, -1, true});
        line_row.push_back(static_cast<int>(rows.size()) - 1);
        widest = std::max(widest, ColumnsOf(line.text));
        lines.push_back(std::move(line));
    }

    // Opens a run that the caller fills through the returned pointer and closes with EndRun. Text
    // written earlier is flushed first so that it stands above the run, and a run still open is
    // ended.
    ListingRun* BeginRun(std::string_view old_name, std::string_view new_name) {
        if (in_run) EndRun();
        Flush();
        // Held through a pointer, so that the run given to the caller stays in place when runs
        // grows. The console owns it and keeps it, as MarksOf reads it long after the run ended.
        runs.push_back(std::make_unique<ListingRun>(std::string(old_name), std::string(new_name)));
        in_run = true;
        return runs.back().get();
    }

    // The run's lines as the report listed them, below a header naming the two files and above
    // a summary; the next change is the first of this run.
    void EndRun() {
        // A second call, or one without a run, does nothing.
        if (!in_run) return;
        in_run = false;
        const int run_index = static_cast<int>(runs.size()) - 1;
        const ListingRun& run = *runs.back();
        // Taken before the header is added, this is the row the header will have in the view
        // shown. The run's changes all lie below it, so the next F8 finds the first of them.
        caret_row = RowCount();
        change = -1;
        Line header;
        header.kind = Kind::kHeader;
        header.text = NameToWide(run.OldName()) + L" → " + NameToWide(run.NewName());
        AddLine(std::move(header));
        const int base = static_cast<int>(lines.size());
        const int first_change = static_cast<int>(changes.size());
        // The change of each listed line, -1 outside the hunks. Numbers go on over the runs: after
        // three changes in earlier runs, the first hunk here is change 3.
        std::vector<int> hunk_of(run.Size(), -1);
        for (std::size_t h = 0; h < run.Hunks().size(); ++h) {
            for (std::size_t i = run.Hunks()[h].first; i < run.Hunks()[h].end; ++i)
                hunk_of[i] = first_change + static_cast<int>(h);
        }
        lines.reserve(lines.size() + run.Size() + 2);
        // Brings line_row to the length lines will have after the loop below. The -1 marks lines
        // that have no row yet.
        line_row.resize(line_row.size() + run.Size(), -1);
        for (std::size_t i = 0; i < run.Size(); ++i) {
            const ListedLine& listed = run[i];
            Line line;
            line.text = Utf8ToWide(DecodeToUtf8(run.Line(listed), listed.encoding));
            line.kind = listed.kind == LineKind::kDeleted ? Kind::kDeleted
                        : listed.kind == LineKind::kAdded ? Kind::kAdded
                                                          : Kind::kUnchanged;
            line.old_number = listed.old_line;
            line.new_number = listed.new_line;
            line.body = listed.text_at;
            line.hunk = hunk_of[i];
            line.run = run_index;
            line.at = static_cast<int>(i);
            widest = std::max(widest, ColumnsOf(line.text));
            lines.push_back(std::move(line));
        }
        for (const SideBySideRow& r : SideBySideRows(run)) {
            const int row = static_cast<int>(rows.size());
            Row shown{r.left < 0 ? -1 : base + static_cast<int>(r.left),
                      r.right < 0 ? -1 : base + static_cast<int>(r.right), false};
            // The first row that shows a line is the one it is found by. A line already placed, as
            // when both sides of a row name the same one, is left alone.
            for (int index : {shown.left, shown.right})
                if (index >= 0 && line_row[static_cast<std::size_t>(index)] < 0)
                    line_row[static_cast<std::size_t>(index)] = row;
            rows.push_back(shown);
        }
        // Comes after the rows, because it reads from line_row the row in which each hunk begins
        // side by side.
        for (const Hunk& h : run.Hunks()) {
            const int line = base + static_cast<int>(h.first);
            changes.push_back({line, line_row[static_cast<std::size_t>(line)]});
        }
        Line summary;
        summary.kind = Kind::kSummary;
        summary.text = run.Deleted() == 0 && run.Added() == 0
                           ? std::wstring(L"相違なし")
                           : L"削除 " + std::to_wstring(run.Deleted()) + L" 行・追加 " +
                                 std::to_wstring(run.Added()) + L" 行";
        AddLine(std::move(summary));
        Shown();
    }

    // After lines came: the scroll range, the newest listing in sight, the count of changes.
    void Shown() {
        // Lines may come before the window is created. They are kept, and Create sets up the
        // scroll bars for them through Layout.
        if (view == nullptr) return;
        UpdateScrollBars();
        // One past the last row on purpose: the clamp in UpdateScrollBars turns it into the last
        // full page.
        ScrollTo(RowCount());
        UpdateStatus();
    }

    // Turns the gathered bytes into lines. Two kinds of remainder may stay behind: the bytes of an
    // unfinished character in pending, and decoded text without a line end in open_line. It may be
    // called at any time and does nothing when no bytes wait.
    void Flush() {
        if (pending.empty()) return;
        std::wstring text;
        // The earlier pieces are decoded to their end, since more bytes of the same encoding would
        // have gone into the same piece. Only the last one can still be continued.
        for (std::size_t k = 0; k + 1 < pending.size(); ++k)
            text += Utf8ToWide(DecodeToUtf8(pending[k].bytes, pending[k].encoding));
        Pending& last = pending.back();
        // A batch may end in the middle of a character. Its first bytes wait for the others, as
        // decoded alone they would not give the character.
        std::size_t n = WholeCharacters(last.bytes, last.encoding);
        text += Utf8ToWide(DecodeToUtf8(std::string_view(last.bytes).substr(0, n), last.encoding));
        last.bytes.erase(0, n);
        if (last.bytes.empty()) {
            pending.clear();
        } else {
            // Only the unfinished character of the last piece remains, together with its encoding,
            // so that Write can append to it.
            pending.erase(pending.begin(), pending.end() - 1);
        }
        pending_bytes = pending.empty() ? 0 : pending.back().bytes.size();
        // Lines are shown when their end has come; every text the program prints ends in one.
        const int rows_before = static_cast<int>(lines.size());
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find(L'\n', at);
            if (end == std::wstring::npos) {
                open_line.append(text, at, std::wstring::npos);
                break;
            }
            Line line;
            // Text left from an earlier batch comes first: "ab" followed by "c\nde" gives the line
            // "abc" and leaves "de" in open_line. The string is cleared below because a move does
            // not promise to leave it empty.
            line.text = std::move(open_line);
            open_line.clear();
            line.text.append(text, at, end - at);
            AddLine(std::move(line));
            at = end + 1;
        }
        // Without a finished line nothing on the screen changes, so the view is not scrolled to
        // its end for it.
        if (static_cast<int>(lines.size()) != rows_before) Shown();
    }

    // ---- font and measures ----------------------------------------------------------------------

    void MakeFonts() {
        if (font) ::DeleteObject(font);
        // The face is looked up once; zoom and a change of screen only alter the size.
        static const std::wstring face = ConsoleFace();
        // A negative height asks for the height of the characters without the leading. 10 points
        // at 96 dots per inch give 10 * 96 / 72, rounded to 13 pixels.
        font =
            ::CreateFontW(-::MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                          FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, face.c_str());
        // One memory context with the font selected serves all measuring, so widths can be had
        // outside of a paint.
        if (measure == nullptr) measure = ::CreateCompatibleDC(nullptr);
        ::SelectObject(measure, font);
        TEXTMETRICW tm{};
        ::GetTextMetricsW(measure, &tm);
        // At least 1, since rows are found by dividing by it.
        line_height = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
        // A fixed-pitch face with Japanese glyphs may give the average of its wide characters.
        ::SIZE digit{};
        ::GetTextExtentPoint32W(measure, L"0", 1, &digit);
        char_width = std::max<int>(1, digit.cx);
        // One place for each value a UTF-16 unit can have, so UnitWidth needs no range check. All
        // are unmeasured again because the font is another.
        widths.assign(0x10000, -1);
    }

    void MakeUiFont() {
        if (ui_font) ::DeleteObject(ui_font);
        static const std::wstring face = DialogFace();
        // The dialog face in 9 points, which is 12 pixels at 96 dots per inch, whatever the zoom
        // of the text.
        ui_font = ::CreateFontW(-::MulDiv(9, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                                FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
        for (::HWND w : {status, find_label, find_field})
            if (w) ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font), TRUE);
    }

    // From pixels at 96 dots per inch to those of the window's screen: 6 become 9 at 144.
    int Scaled(int pixels) const { return ::MulDiv(pixels, static_cast<int>(dpi), 96); }

    // The width of one unit, or of a surrogate pair when count is 2. Single units are measured
    // once per font; pairs are measured each time, as the cache has no place for them.
    int UnitWidth(const wchar_t* at, int count) const {
        if (count == 1) {
            int& w = widths[*at];
            if (w < 0) {
                ::SIZE size{};
                ::GetTextExtentPoint32W(measure, at, 1, &size);
                w = size.cx;
            }
            return w;
        }
        ::SIZE size{};
        ::GetTextExtentPoint32W(measure, at, count, &size);
        return size.cx;
    }

    // x[i]: where unit i of text begins, from the text's own start; x[size] is its end.
    void Advances(std::wstring_view text, std::vector<int>& x) const {
        x.assign(text.size() + 1, 0);
        const int tab = kTabColumns * char_width;
        int at = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            x[i] = at;
            wchar_t c = text[i];
            if (c == L'\t') {
                // With 8-pixel characters the stops are 64 apart: a tab at 24 ends at 64, one at
                // 64 ends at 128.
                at = (at / tab + 1) * tab;
            } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                at += UnitWidth(text.data() + i, 2);
                x[++i] = at;  // the pair's second half draws nothing of its own
            } else {
                at += UnitWidth(text.data() + i, 1);
            }
        }
        x[text.size()] = at;
    }

    // ---- geometry -------------------------------------------------------------------------------

    ::RECT ViewRect() const {
        ::RECT rc{};
        if (view) ::GetClientRect(view, &rc);
        return rc;
    }
    int VisibleRows() const {
        ::RECT rc = ViewRect();
        // Whole rows only: 410 pixels hold 25 rows of 16, and the cut-off row below them is drawn
        // but not counted. At least 1, so that paging still moves in a very low window.
        return std::max(1, static_cast<int>(rc.bottom) / line_height);
    }
    int NumberWidth() const { return kNumberColumns * char_width; }
    // A cell's area [from, to) and where its text starts (before scrolling).
    void CellArea(int row, int col, int& from, int& to, int& text_from) const {
        ::RECT rc = ViewRect();
        if (RowSpans(row)) {
            from = 0;
            to = rc.right;
            text_from = Scaled(kMargin);
            return;
        }
        // One pixel between the columns is left for the divider: 801 pixels give 0 to 400 on the
        // left and 401 to 801 on the right, with the line at 400.
        int half = rc.right / 2;
        from = col == 0 ? 0 : half + 1;
        to = col == 0 ? half : rc.right;
        // The number's place does not scroll, so the text begins behind it.
        text_from = from + NumberWidth() + Scaled(kMargin) / 2;
    }

    // The one place where top and left are brought into range. It must be called after any change
    // to them, to the number of rows, to the font or to the window's size.
    void UpdateScrollBars() {
        if (view == nullptr) return;
        ::RECT rc = ViewRect();
        int visible = VisibleRows();
        // With 100 rows and 25 visible the last top is 75, so the final page is full. The inner
        // maximum keeps the upper bound from falling below 0 when the rows do not fill the view.
        top = std::clamp(top, 0, std::max(0, RowCount() - visible));
        SCROLLINFO v{};
        v.cbSize = sizeof v;
        // SIF_DISABLENOSCROLL greys a bar that is not needed instead of removing it, so the view's
        // size does not change as lines come in.
        v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        // The range includes its last value, and the system itself takes the page off the largest
        // position: 99 - 25 + 1 = 75, as in the clamp above.
        v.nMax = std::max(0, RowCount() - 1);
        v.nPage = static_cast<UINT>(visible);
        v.nPos = top;
        ::SetScrollInfo(view, SB_VERT, &v, TRUE);
        // Side by side a text has half the width less the line number, and one scroll position
        // moves both columns.
        int page = side ? rc.right / 2 - NumberWidth() : static_cast<int>(rc.right);
        int width = widest * char_width + 2 * Scaled(kMargin);
        left = std::clamp(left, 0, std::max(0, width - page));
        SCROLLINFO h{};
        h.cbSize = sizeof h;
        h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        h.nMax = std::max(0, width - 1);
        h.nPage = static_cast<UINT>(std::max(1, page));
        h.nPos = left;
        ::SetScrollInfo(view, SB_HORZ, &h, TRUE);
    }

    // Any number may be given, below 0 or beyond the end; it is clamped before the view is
    // redrawn.
    void ScrollTo(int row) {
        top = row;
        UpdateScrollBars();
        if (view) ::InvalidateRect(view, nullptr, FALSE);
    }

    // Brings the row into sight, a quarter of the page below the top when it has to move.
    void Reveal(int row) {
        int visible = VisibleRows();
        // A row in sight leaves the view where it is. It is redrawn all the same, because the
        // callers have changed the selection or the marked change.
        if (row >= top && row < top + visible) {
            ::InvalidateRect(view, nullptr, FALSE);
            return;
        }
        // With 25 rows visible, row 100 puts 94 at the top, so some of what comes before it can be
        // read too.
        ScrollTo(row - visible / 4);
    }

    // Brings the units [from, to) of a cell into sight horizontally.
    void RevealUnits(int row, int col, int from, int to) {
        std::vector<int> x;
        Advances(CellText(row, col), x);
        int area_from, area_to, text_from;
        CellArea(row, col, area_from, area_to, text_from);
        int page = area_to - text_from;
        int a = x[static_cast<std::size_t>(from)], b = x[static_cast<std::size_t>(to)];
        // Scrolls so that the end is in sight with some room after it. On a page of 400 pixels,
        // units from 900 to 940 give left = 940 - 400 + 24 = 564.
        if (a < left || b > left + page) left = std::max(0, b - page + Scaled(kMargin) * 4);
        // For a stretch wider than the page the beginning matters more, so it wins over the end.
        if (a < left) left = a;
        UpdateScrollBars();
    }

    // ---- drawing --------------------------------------------------------------------------------

    // The selected units of a cell: [from, to), empty when none.
    std::pair<int, int> SelectedUnits(int row, int col, int size) const {
        if (everything) return {0, size};
        // A selection keeps to its column, but rows across both columns belong to either.
        if (col != column && !RowSpans(row)) return {0, 0};
        Place a = std::min(anchor, caret), b = std::max(anchor, caret);
        if (a == b || row < a.row || row > b.row) return {0, 0};
        // Only the first and last row are cut. From row 2, unit 3 to row 4, unit 7, row 2 runs
        // from 3 to its end, row 3 is whole and row 4 ends at 7.
        return {row == a.row ? std::min(a.unit, size) : 0,
                row == b.row ? std::min(b.unit, size) : size};
    }

    // Draws the ground, the number and then the text in stretches of one colour each, into the
    // bitmap that Paint supplies.
    void DrawCell(::HDC dc, int row, int col, int y) {
        int from, to, text_from;
        CellArea(row, col, from, to, text_from);
        ConsoleLook look = CellLook(row, col);
        ::RECT ground{from, y, to, y + line_height};
        ::SetBkColor(dc, look.ground);
        ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &ground, nullptr, 0, nullptr);
        const Line* line = LineAt(row, col);
        // Filler has its ground by now and needs nothing more.
        if (line == nullptr) return;
        if (!RowSpans(row)) {
            if (int number = CellNumber(row, col)) {
                std::wstring digits = std::to_wstring(number);
                ::RECT box{from, y, from + NumberWidth() - char_width, y + line_height};
                ::SetTextColor(dc, kNumberInk);
                ::DrawTextW(dc, digits.c_str(), static_cast<int>(digits.size()), &box,
                            DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
            }
        }
        std::wstring_view text = CellText(row, col);
        std::vector<int> x;
        Advances(text, x);
        const int origin = text_from - left;
        // Text scrolled to the left must stop at the line number, which stays in its place.
        const int clip_from = RowSpans(row) ? from : from + NumberWidth();
        auto [sel_from, sel_to] = SelectedUnits(row, col, static_cast<int>(text.size()));
        // The places where the ground changes.
        std::vector<int> cuts{0, static_cast<int>(text.size()), sel_from, sel_to};
        for (const auto& m : look.marks) {
            // Marks are kept within the text, so the cuts can serve as indices into x.
            cuts.push_back(std::clamp(m.begin, 0, static_cast<int>(text.size())));
            cuts.push_back(std::clamp(m.end, 0, static_cast<int>(text.size())));
        }
        std::sort(cuts.begin(), cuts.end());
        // Equal cuts would give empty stretches. An empty text has just the cut 0 left, and the
        // loop does not run.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::wstring shown;
        std::vector<INT> dx;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            int a = cuts[k], b = cuts[k + 1];
            int xa = origin + x[static_cast<std::size_t>(a)];
            int xb = origin + x[static_cast<std::size_t>(b)];
            // Stretches outside the cell are skipped, so a long line costs little more than its
            // visible part.
            if (xb <= clip_from || xa >= to) continue;
            // The last condition is needed for an empty selection, whose bounds are equal. A
            // selected stretch takes the system's colours, even over a mark.
            bool selected = a >= sel_from && b <= sel_to && sel_from < sel_to;
            COLORREF back = look.ground;
            for (const auto& m : look.marks)
                if (a >= m.begin && b <= m.end) back = m.ground;
            ::SetBkColor(dc, selected ? ::GetSysColor(COLOR_HIGHLIGHT) : back);
            ::SetTextColor(dc, selected ? ::GetSysColor(COLOR_HIGHLIGHTTEXT)
                                        : ::GetSysColor(COLOR_WINDOWTEXT));
            shown.assign(text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
            // A font may have a sign for the tab character. A blank is drawn instead, and its
            // advance below gives it the tab's width.
            std::replace(shown.begin(), shown.end(), L'\t', L' ');
            // The advances are handed over explicitly, so characters land exactly where Advances
            // put them even though the text is drawn in pieces. The second half of a pair gets 0.
            dx.resize(shown.size());
            for (int i = a; i < b; ++i)
                dx[static_cast<std::size_t>(i - a)] =
                    x[static_cast<std::size_t>(i) + 1] - x[static_cast<std::size_t>(i)];
            ::RECT box{std::max(xa, clip_from), y, std::min(xb, to), y + line_height};
            ::ExtTextOutW(dc, xa, y, ETO_OPAQUE | ETO_CLIPPED, &box, shown.c_str(),
                          static_cast<UINT>(shown.size()), dx.data());
        }
    }

    // Draws into a bitmap and copies it to the screen in one go, so no half-drawn state is seen.
    // The old font and bitmap are selected back before the bitmap and its context are deleted, as
    // GDI requires.
    void Paint() {
        PAINTSTRUCT ps;
        ::HDC screen = ::BeginPaint(view, &ps);
        ::RECT rc = ViewRect();
        ::HDC dc = ::CreateCompatibleDC(screen);
        ::HBITMAP bitmap = ::CreateCompatibleBitmap(screen, std::max<LONG>(1, rc.right),
                                                    std::max<LONG>(1, rc.bottom));
        ::HGDIOBJ old_bitmap = ::SelectObject(dc, bitmap);
        ::HGDIOBJ old_font = ::SelectObject(dc, font);
        ::SetBkColor(dc, kPlainGround);
        ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
        ::SetBkMode(dc, OPAQUE);
        const int bar = Scaled(3);
        int y = 0;
        // Runs until the height is used up, so the row cut off at the lower edge is drawn as well.
        for (int row = top; row < RowCount() && y < rc.bottom; ++row, y += line_height) {
            for (int col = 0; col < ColumnsAt(row); ++col) DrawCell(dc, row, col, y);
            if (!RowSpans(row)) {
                ::RECT divider{rc.right / 2, y, rc.right / 2 + 1, y + line_height};
                ::SetBkColor(dc, ::GetSysColor(COLOR_BTNSHADOW));
                ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &divider, nullptr, 0, nullptr);
            }
            // The bar comes after the cells, because their grounds would cover it. The row's left
            // line, or the right one beside filler, tells which change it belongs to.
            const Line* line = &lines[static_cast<std::size_t>(LineOfRow(row))];
            if (change >= 0 && line->hunk == change) {
                ::RECT mark{0, y, bar, y + line_height};
                ::SetBkColor(dc, kChangeBar);
                ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &mark, nullptr, 0, nullptr);
            }
        }
        ::BitBlt(screen, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
        ::SelectObject(dc, old_font);
        ::SelectObject(dc, old_bitmap);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
        ::EndPaint(view, &ps);
    }

    // ---- the status bar -------------------------------------------------------------------------

    std::wstring ChangeText() const {
        // Counted from 1 for the reader. Before any change is gone to, change is -1 and the text
        // shows 0.
        return L"変更 " + std::to_wstring(change + 1) + L" / " + std::to_wstring(changes.size());
    }

    void UpdateStatus() {
        if (status == nullptr) return;
        std::wstring parts[] = {ChangeText(), side ? L"左右に並べて表示" : L"一覧表示", find_said};
        for (int i = 0; i < 3; ++i)
            ::SendMessageW(status, SB_SETTEXTW, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(parts[i].c_str()));
    }

    void LayoutStatus() {
        // Right edges, not widths; -1 takes the last part to the window's edge, where the search's
        // message goes.
        int edges[] = {Scaled(120), Scaled(260), -1};
        ::SendMessageW(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    }

    // ---- going from one change to the next ------------------------------------------------------

    int ChangeRow(int k) const {
        const Change& c = changes[static_cast<std::size_t>(k)];
        return side ? c.row : c.line;
    }

    // Goes to the nearest change below caret_row, or above it for a negative direction. It does
    // not go round at the ends.
    void GoToChange(int direction) {
        Flush();
        int found = -1;
        int n = static_cast<int>(changes.size());
        if (direction > 0) {
            // Changes are in listing order, so the first one beyond the caret is the nearest. With
            // changes at rows 5, 12 and 30 and the caret at 12, forward finds 30 and backward 5.
            for (int k = 0; k < n && found < 0; ++k)
                if (ChangeRow(k) > caret_row) found = k;
        } else {
            for (int k = n - 1; k >= 0 && found < 0; --k)
                if (ChangeRow(k) < caret_row) found = k;
        }
        if (found < 0) {
            ::MessageBeep(MB_OK);
            return;
        }
        change = found;
        caret_row = ChangeRow(found);
        everything = false;
        // An empty selection at the change, so that a search started from here begins in its row.
        anchor = caret = Place{caret_row, 0};
        Reveal(caret_row);
        UpdateStatus();
    }

    // ---- switching views ------------------------------------------------------------------------

    void SetSideBySide(bool on, bool keep) {
        if (on == side) return;
        Flush();
        // Must be worked out before side changes, since LineOfRow and RowCount answer for the view
        // still shown. Lines are the common ground of the two views.
        int top_line = RowCount() ? LineOfRow(std::min(top, RowCount() - 1)) : 0;
        int caret_line = caret_row >= 0 && caret_row < RowCount() ? LineOfRow(caret_row) : -1;
        side = on;
        everything = false;
        // A selection cannot be carried over, because its rows and units belong to the former
        // view.
        anchor = caret = Place{};
        column = 0;
        left = 0;
        top = lines.empty() ? 0 : RowOfLine(top_line);
        caret_row = caret_line >= 0 ? RowOfLine(caret_line) : caret_row;
        // A change gone to is a more exact place than the line the caret was on.
        if (change >= 0) caret_row = ChangeRow(change);
        UpdateScrollBars();
        if (view) ::InvalidateRect(view, nullptr, FALSE);
        UpdateStatus();
        if (keep) WritePrivateProfileString(kSection, kSideBySideKey, on ? "1" : "0", kProfile);
    }

    // ---- selection, copy, find ------------------------------------------------------------------

    std::wstring Selected() const {
        std::wstring out;
        if (everything) {
            for (int row = 0; row < RowCount(); ++row) {
                for (int col = 0; col < ColumnsAt(row); ++col) {
                    if (col) out += L'\t';
                    out += CellText(row, col);
                }
                out += L"\r\n";
            }
            return out;
        }
        Place a = std::min(anchor, caret), b = std::max(anchor, caret);
        if (a == b) return out;
        for (int row = a.row; row <= b.row && row < RowCount(); ++row) {
            // A row across both columns has its text in column 0, whichever column is being
            // selected.
            int col = RowSpans(row) ? 0 : column;
            // Filler stands for no line of the file, so it adds none to the copy.
            if (LineAt(row, col) == nullptr) continue;
            std::wstring_view text = CellText(row, col);
            auto [from, to] = SelectedUnits(row, col, static_cast<int>(text.size()));
            if (!out.empty() || row > a.row) out += L"\r\n";
            out += text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        }
        return out;
    }

    void Copy() {
        std::wstring text = Selected();
        // The text is made before the clipboard is opened. An empty selection leaves the
        // clipboard's contents as they are.
        if (text.empty() || !::OpenClipboard(frame)) return;
        ::EmptyClipboard();
        // CF_UNICODETEXT wants a closing zero: three characters take 8 bytes.
        std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        ::HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (block) {
            std::memcpy(::GlobalLock(block), text.c_str(), bytes);
            ::GlobalUnlock(block);
            // On success the block belongs to the system and must not be freed here; on failure it
            // is still ours.
            if (!::SetClipboardData(CF_UNICODETEXT, block)) ::GlobalFree(block);
        }
        ::CloseClipboard();
    }

    void SelectAll() {
        everything = true;
        ::InvalidateRect(view, nullptr, FALSE);
    }

    std::wstring FieldText() const {
        int n = ::GetWindowTextLengthW(find_field);
        // One more than the length, for the zero that GetWindowTextW writes; the string is then
        // cut to the characters really copied.
        std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
        n = ::GetWindowTextW(find_field, text.data(), n + 1);
        text.resize(static_cast<std::size_t>(std::max(0, n)));
        return text;
    }

    // Lays the window out again so that the view gives up the strip for the field, and selects the
    // old text so that typing replaces it.
    void ShowFind() {
        find_shown = true;
        ::ShowWindow(find_label, SW_SHOW);
        ::ShowWindow(find_field, SW_SHOW);
        Layout();
        ::SetFocus(find_field);
        ::SendMessageW(find_field, EM_SETSEL, 0, -1);
    }

    void HideFind() {
        find_shown = false;
        ::ShowWindow(find_label, SW_HIDE);
        ::ShowWindow(find_field, SW_HIDE);
        // Gives the strip back to the view, which then takes the focus so that the arrow keys work
        // again.
        Layout();
        ::SetFocus(view);
    }

    // Finds the field's text, forward from the selection's end or backward from its start (from
    // its start again while the text is typed), round the end if need be. Letters match in either
    // case.
    void FindNext(bool backward, bool again) {
        // First of all, since lines still waiting should be found too and the row count below must
        // not change during the search.
        Flush();
        find_said.clear();
        const std::wstring wanted = Lowered(FieldText());
        if (wanted.empty() || RowCount() == 0) {
            UpdateStatus();
            return;
        }
        // Whether there is a selection to go on from. Everything selected gives no place to start
        // at.
        const bool any = !(anchor == caret) && !everything;
        Place a = std::min(anchor, caret), b = std::max(anchor, caret);
        Place from = !any ? Place{std::max(caret_row, 0), 0} : (backward || again) ? a : b;
        int col = any ? column : 0;
        // Cells in order: row by row, the left column before the right.
        const int rows_n = RowCount();
        // Two cells are counted for each row, even one that spans; the missing ones are passed
        // over in the loop. So a cell's number gives its row by c / 2 and its column by c % 2.
        const int cells = rows_n * 2;
        int cell = from.row * 2 + (RowSpans(from.row) ? 0 : col);
        // One step more than there are cells: the last comes back to the first cell and searches
        // all of it, also the part on the other side of the start.
        for (int step = 0; step <= cells; ++step) {
            // The remainder of a negative number is negative in C++, hence the second one. With 6
            // cells, 5 steps back from cell 4 give (-1 + 6) % 6 = 5.
            int c = ((cell + (backward ? -step : step)) % cells + cells) % cells;
            int row = c / 2, cc = c % 2;
            if (cc >= ColumnsAt(row) || LineAt(row, cc) == nullptr) continue;
            std::wstring text = Lowered(CellText(row, cc));
            std::size_t at = std::wstring::npos;
            if (step == 0 && backward) {
                // The match must begin before the selection does, or the same one would be found
                // again. At unit 0 nothing lies before it in this cell.
                if (from.unit > 0) at = text.rfind(wanted, static_cast<std::size_t>(from.unit - 1));
            } else if (step == 0) {
                // While the text is typed the search starts at the current match itself, so "ab"
                // grown to "abc" can stay where it is.
                at = text.find(wanted, static_cast<std::size_t>(from.unit));
            } else {
                // Further on, and at last round the end back to the whole of the first cell.
                at = backward ? text.rfind(wanted) : text.find(wanted);
            }
            if (at == std::wstring::npos) continue;
            column = cc;
            everything = false;
            // The match becomes the selection, which shows it and is also where the next search
            // goes on.
            anchor = Place{row, static_cast<int>(at)};
            caret = Place{row, static_cast<int>(at + wanted.size())};
            caret_row = row;
            RevealUnits(row, cc, anchor.unit, caret.unit);
            Reveal(row);
            UpdateStatus();
            return;
        }
        // The selection is left as it was, and the status bar tells of it until the next search
        // clears the message.
        find_said = L"見つかりません";
        UpdateStatus();
    }

    // ---- saving ---------------------------------------------------------------------------------

    // The listing with CR LF line ends into the file: replaced whole, or left as it was. Empty on
    // success, else why it failed.
    std::wstring Save(const std::wstring& name) const {
        std::string bytes;
        bytes.reserve(listing.size() + listing.size() / 16);
        for (char c : listing) {
            if (c == '\n') bytes += '\r';
            bytes += c;
        }
        std::wstring folder = name;
        std::size_t slash = folder.find_last_of(L"\\/");
        // The temporary file goes into the target's own folder, so the final move is a rename on
        // one volume. The separator is kept: "C:\a.txt" gives "C:\", the root, where "C:" would
        // mean the drive's current folder.
        folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash + 1);
        wchar_t temp[MAX_PATH + 1];
        // With 0 as the number the system picks a free name and creates the file, which is why
        // CREATE_ALWAYS below finds it there.
        if (!::GetTempFileNameW(folder.c_str(), L"qim", 0, temp))
            return SystemMessage(::GetLastError());
        ::HANDLE file = ::CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        ::DWORD error = 0;
        if (file == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
        } else {
            std::size_t at = 0;
            // Written in chunks of at most 16 MB, as a size must fit a DWORD. The first error ends
            // the loop.
            while (at < bytes.size() && !error) {
                ::DWORD chunk =
                    static_cast<::DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 24));
                ::DWORD wrote = 0;
                // A short write may come without an error code. It then counts as a full disk, so
                // that the loop ends and the result is not taken for success.
                if (!::WriteFile(file, bytes.data() + at, chunk, &wrote, nullptr) || wrote != chunk)
                    error = ::GetLastError() ? ::GetLastError() : ERROR_DISK_FULL;
                at += wrote;
            }
            // Closed before the move, as the file was opened without sharing. An error from an
            // earlier write is kept in preference to one from here.
            if (!::CloseHandle(file) && !error) error = ::GetLastError();
        }
        if (!error &&
            !::MoveFileExW(temp, name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = ::GetLastError();
        // From here on the save has failed, and the temporary file is removed so that it does not
        // stay in the user's folder.
        if (!error) return {};
        ::DeleteFileW(temp);
        return SystemMessage(error);
    }

    void AskAndSave() {
        Flush();
        // Holds the suggested name going in and the chosen path coming out. The size leaves room
        // for paths much longer than MAX_PATH.
        std::vector<wchar_t> file(32768, L'\0');
        std::wcscpy(file.data(), L"QIMLIST.TXT");
        static const wchar_t filter[] =
            L"テキスト ファイル (*.txt)\0*.txt\0すべてのファイル (*.*)\0*.*\0";
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = frame;
        ofn.lpstrFilter = filter;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<::DWORD>(file.size());
        ofn.lpstrTitle = L"コンソールの内容を保存";
        ofn.lpstrDefExt = L"txt";
        // OFN_NOCHANGEDIR keeps the program's current folder, which the dialog would otherwise
        // move and with it the meaning of relative names.
        ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                    OFN_NOCHANGEDIR;
        // Also false when the user cancels, which needs no message.
        if (!::GetSaveFileNameW(&ofn)) return;
        std::wstring name = file.data();
        std::wstring problem = Save(name);
        if (problem.empty()) return;
        std::wstring text = L"ファイル(" + name + L")に保存出来ません\n" + problem;
        ::MessageBoxW(frame, text.c_str(), L"コンソールの内容を保存", MB_OK | MB_ICONSTOP);
    }

    // ---- zoom -----------------------------------------------------------------------------------

    void Zoom(int steps) {
        // At either limit the size stays as it is, and the fonts are not made again.
        int size = std::clamp(points + steps, kSmallestPoints, kLargestPoints);
        if (size == points) return;
        points = size;
        MakeFonts();
        // Needed after new fonts: fewer or more rows fit now, and the same columns take another
        // number of pixels.
        UpdateScrollBars();
        ::InvalidateRect(view, nullptr, FALSE);
    }

    // The fonts are made before the window is resized, because resizing leads to Layout, which
    // works with the new measures. Layout runs once more at the end for the case that the size did
    // not change.
    void DpiChanged(UINT new_dpi, const ::RECT* suggested) {
        dpi = new_dpi;
        MakeFonts();
        MakeUiFont();
        if (suggested)
            ::SetWindowPos(frame, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
    }

    // ---- keys and the mouse ---------------------------------------------------------------------

    // The keys of the whole window, wherever the focus is in it. True when the key was one.
    bool WindowKey(WPARAM key, bool alt) {
        bool control = ::GetKeyState(VK_CONTROL) < 0;
        bool shift = ::GetKeyState(VK_SHIFT) < 0;
        // With Alt only the two arrows are taken. False lets the system handle the rest, such as
        // Alt+F4.
        if (alt) {
            if (key == VK_DOWN || key == VK_UP) {
                GoToChange(key == VK_DOWN ? 1 : -1);
                return true;
            }
            return false;
        }
        if (key == VK_F8) {
            GoToChange(shift ? -1 : 1);
        } else if (key == VK_F3) {
            // F8 and F3 are asked for before Control is, since they work without it; every key
            // after this needs it.
            FindNext(shift, false);
        } else if (!control) {
            return false;
        } else if (key == 'F') {
            ShowFind();
        } else if (key == 'S') {
            AskAndSave();
        } else if (key == 'T') {
            SetSideBySide(!side, true);
        } else if (key == VK_OEM_PLUS || key == VK_ADD) {
            Zoom(1);
        } else if (key == VK_OEM_MINUS || key == VK_SUBTRACT) {
            Zoom(-1);
        } else {
            return false;
        }
        return true;
    }

    // The keys that hold only while the view has the focus. In the find field Ctrl+A, Ctrl+C and
    // the arrows must stay with the edit control.
    bool ViewKey(WPARAM key) {
        bool control = ::GetKeyState(VK_CONTROL) < 0;
        // One row less than a page, so the last row seen stays in sight as the first: 25 visible
        // rows move by 24.
        int page = std::max(1, VisibleRows() - 1);
        if (control && key == 'A') {
            SelectAll();
        } else if (control && (key == 'C' || key == VK_INSERT)) {
            Copy();
        } else if (key == VK_DOWN || key == VK_UP) {
            ScrollTo(top + (key == VK_DOWN ? 1 : -1));
        } else if (key == VK_NEXT || key == VK_PRIOR) {
            ScrollTo(top + (key == VK_NEXT ? page : -page));
        } else if (key == VK_HOME || key == VK_END) {
            if (control) {
                // The caret goes along, so that F8 goes on from there.
                caret_row = key == VK_HOME ? -1 : RowCount();
                ScrollTo(key == VK_HOME ? 0 : RowCount());
            } else {
                // Far enough for the end of the widest line; UpdateScrollBars cuts it down to the
                // last position.
                left = key == VK_HOME ? 0 : widest * char_width;
                UpdateScrollBars();
                ::InvalidateRect(view, nullptr, FALSE);
            }
        } else if (key == VK_LEFT || key == VK_RIGHT) {
            left += (key == VK_RIGHT ? 4 : -4) * char_width;
            UpdateScrollBars();
            ::InvalidateRect(view, nullptr, FALSE);
        } else if (key == VK_ESCAPE && find_shown) {
            HideFind();
        } else {
            return false;
        }
        return true;
    }

    // The place in the text nearest to a point of the view. While selecting, col is kept as it
    // came in; otherwise it is set from the point.
    Place PlaceAt(int px, int py, int& col) const {
        Place p;
        if (RowCount() == 0) return p;
        // Division rounds towards 0, so 5 pixels above the view would count as row top; the
        // separate case makes it top - 1, and a drag can reach rows out of sight.
        int row = top + (py < 0 ? -1 - (-py) / line_height : py / line_height);
        p.row = std::clamp(row, 0, RowCount() - 1);
        ::RECT rc = ViewRect();
        // Fixed during a drag, so that moving across the divider does not take the selection into
        // the other column.
        if (!selecting) col = side && !RowSpans(p.row) && px > rc.right / 2 ? 1 : 0;
        int c = RowSpans(p.row) ? 0 : col;
        std::wstring_view text = CellText(p.row, c);
        std::vector<int> x;
        Advances(text, x);
        int from, to, text_from;
        CellArea(p.row, c, from, to, text_from);
        int at = px - (text_from - left);
        p.unit = static_cast<int>(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The middle of a character divides its sides: with widths of 8, 3 pixels in gives the
            // place before the first character and 5 pixels the one after it. Beyond the text the
            // place is its end.
            if (at < (x[i] + x[i + 1]) / 2) {
                p.unit = static_cast<int>(i);
                break;
            }
        }
        return p;
    }

    void MouseDown(int px, int py, bool shift) {
        ::SetFocus(view);
        int col = column;
        // Cleared so that PlaceAt takes the column from the point; set again below, once the
        // column is known.
        selecting = false;
        Place p = PlaceAt(px, py, col);
        // With Shift the old anchor stays and the selection is extended, unless it was in the
        // other column or covered everything and so had no usable anchor.
        if (!shift || everything || col != column) anchor = p;
        caret = p;
        column = col;
        everything = false;
        // The capture taken with it brings the mouse messages from outside the view too, which
        // scrolling during a drag depends on.
        selecting = true;
        ::SetCapture(view);
        caret_row = p.row;
        if (RowCount()) {
            int hunk = lines[static_cast<std::size_t>(LineOfRow(p.row))].hunk;
            // A click into a change makes it the current one. A click elsewhere keeps the former,
            // though F8 goes on from the row clicked.
            if (hunk >= 0) change = hunk;
        }
        UpdateStatus();
        ::InvalidateRect(view, nullptr, FALSE);
    }

    void MouseMove(int px, int py) {
        if (!selecting) return;
        int col = column;
        caret = PlaceAt(px, py, col);
        ::RECT rc = ViewRect();
        // Each movement above or below the view scrolls by one row. The caret was already placed
        // beyond the edge, so the selection grows along.
        if (py < 0) ScrollTo(top - 1);
        if (py >= rc.bottom) ScrollTo(top + 1);
        ::InvalidateRect(view, nullptr, FALSE);
    }

    // Serves both bars: the codes for left and right have the same values as those for up and
    // down. The result may be out of range and is clamped afterwards.
    void Scroll(int bar, WPARAM wp) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ::GetScrollInfo(view, bar, &si);
        int pos = si.nPos;
        // Rows for the vertical bar, pixels for the horizontal one, where a step is four
        // characters.
        int line = bar == SB_VERT ? 1 : char_width * 4;
        switch (LOWORD(wp)) {
            case SB_LINEUP:
                pos -= line;
                break;
            case SB_LINEDOWN:
                pos += line;
                break;
            case SB_PAGEUP:
                pos -= static_cast<int>(si.nPage);
                break;
            case SB_PAGEDOWN:
                pos += static_cast<int>(si.nPage);
                break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION:
                // Read from the scroll info, since the message carries only 16 bits: row 70,000
                // would arrive as 4,464.
                pos = si.nTrackPos;
                break;
            case SB_TOP:
                pos = 0;
                break;
            case SB_BOTTOM:
                pos = si.nMax;
                break;
            default:
                // The end of a scroll action brings no new position.
                return;
        }
        if (bar == SB_VERT) {
            ScrollTo(pos);
        } else {
            left = pos;
            UpdateScrollBars();
            ::InvalidateRect(view, nullptr, FALSE);
        }
    }

    // ---- windows --------------------------------------------------------------------------------

    void Layout() {
        // Messages that come while CreateWindowExW is still running find frame unset and the other
        // windows missing.
        if (frame == nullptr) return;
        ::RECT rc{};
        ::GetClientRect(frame, &rc);
        ::SendMessageW(status, WM_SIZE, 0, 0);
        LayoutStatus();
        ::RECT sr{};
        ::GetWindowRect(status, &sr);
        // The status bar has placed itself at the lower edge on WM_SIZE by now, so its real height
        // is known and the rest is shared out upwards from it.
        int bottom = rc.bottom - (sr.bottom - sr.top);
        if (find_shown) {
            int h = Scaled(24);
            bottom -= h;
            int label = Scaled(48);
            ::MoveWindow(find_label, Scaled(4), bottom + Scaled(4), label, h - Scaled(6), TRUE);
            ::MoveWindow(find_field, Scaled(4) + label, bottom + Scaled(2),
                         std::min<int>(Scaled(360), rc.right - label - Scaled(8)), h - Scaled(4),
                         TRUE);
        }
        ::MoveWindow(view, 0, 0, rc.right, std::max(0, bottom), TRUE);
        UpdateScrollBars();
    }

    static LRESULT CALLBACK FrameProc(::HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
        // Null until WM_NCCREATE has stored the pointer. A few messages come before that and go to
        // the system's procedure.
        auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            ::SetWindowLongPtrW(
                wnd, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        } else if (self) {
            switch (msg) {
                case WM_SIZE:
                    self->Layout();
                    return 0;
                case WM_SETFOCUS:
                    ::SetFocus(self->view);
                    return 0;
                // The regular way for gathered text to reach the screen when less than a batch has
                // come.
                case WM_TIMER:
                    self->Flush();
                    return 0;
                case WM_CLOSE:
                    // Closed, the window only hides: while the dialog runs, the next listing shows
                    // it again with all it held; after the dialog, the program ends.
                    ::ShowWindow(wnd, SW_HIDE);
                    self->open = false;
                    return 0;
                case WM_COMMAND:
                    // The field reports each change of its text, and the search follows the typing
                    // from the start of the current match.
                    if (reinterpret_cast<::HWND>(lp) == self->find_field &&
                        HIWORD(wp) == EN_CHANGE) {
                        self->FindNext(false, true);
                        return 0;
                    }
                    break;
                case 0x02E0:  // WM_DPICHANGED
                    // The upper half of wp has the new dots per inch, and lp the rectangle the
                    // system suggests for the window.
                    self->DpiChanged(HIWORD(wp), reinterpret_cast<::RECT*>(lp));
                    return 0;
                case WM_CTLCOLORSTATIC:
                    ::SetBkMode(reinterpret_cast<::HDC>(wp), TRANSPARENT);
                    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
                default:
                    break;
            }
        }
        return ::DefWindowProcW(wnd, msg, wp, lp);
    }

    static LRESULT CALLBACK ViewProc(::HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            ::SetWindowLongPtrW(
                wnd, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
            return ::DefWindowProcW(wnd, msg, wp, lp);
        }
        if (self == nullptr) return ::DefWindowProcW(wnd, msg, wp, lp);
        switch (msg) {
            case WM_PAINT:
                // Before Paint and not within it: new lines invalidate the view, and BeginPaint
                // then clears that again instead of leaving a second paint to follow.
                self->Flush();
                self->Paint();
                return 0;
            case WM_ERASEBKGND:
                // Says that the ground is done. Paint covers the whole view, and erasing first
                // would make it flicker.
                return 1;
            case WM_SIZE:
                self->UpdateScrollBars();
                ::InvalidateRect(wnd, nullptr, FALSE);
                return 0;
            case WM_VSCROLL:
                self->Scroll(SB_VERT, wp);
                return 0;
            case WM_HSCROLL:
                self->Scroll(SB_HORZ, wp);
                return 0;
            case WM_MOUSEWHEEL: {
                // Positive when turned away from the user, towards the top. A wp delta of -240 is
                // -2 notches and moves top on by 6 rows.
                int notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
                if (GET_KEYSTATE_WPARAM(wp) & MK_CONTROL) {
                    self->Zoom(notches);
                } else {
                    self->ScrollTo(self->top - notches * 3);
                }
                return 0;
            }
            case WM_LBUTTONDOWN:
                self->MouseDown(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), (wp & MK_SHIFT) != 0);
                return 0;
            case WM_MOUSEMOVE:
                self->MouseMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
                return 0;
            case WM_LBUTTONUP:
                // A button let go without a drag begun in the view holds no capture to release.
                if (self->selecting) {
                    self->selecting = false;
                    ::ReleaseCapture();
                }
                return 0;
            case WM_KEYDOWN:
                // The window's keys are asked first, then the view's own; what neither takes goes
                // to the system.
                if (self->WindowKey(wp, false) || self->ViewKey(wp)) return 0;
                break;
            case WM_SYSKEYDOWN:
                if (self->WindowKey(wp, true)) return 0;
                break;
            case WM_CONTEXTMENU: {
                ::HMENU menu = ::CreatePopupMenu();
                ::AppendMenuW(menu, MF_STRING, 1, L"コピー\tCtrl+C");
                ::AppendMenuW(menu, MF_STRING, 2, L"すべて選択\tCtrl+A");
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                ::AppendMenuW(menu, MF_STRING, 3, L"検索...\tCtrl+F");
                ::AppendMenuW(menu, MF_STRING, 4, L"次の変更\tF8");
                ::AppendMenuW(menu, MF_STRING, 5, L"前の変更\tShift+F8");
                ::AppendMenuW(menu, MF_STRING | (self->side ? MF_CHECKED : 0), 6,
                              L"左右に並べて表示\tCtrl+T");
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                ::AppendMenuW(menu, MF_STRING, 7, L"保存...\tCtrl+S");
                ::POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                // The menu key gives no mouse position and sends -1 for both. The menu then opens
                // at the view's upper left corner.
                if (at.x == -1 && at.y == -1) {
                    at = ::POINT{0, 0};
                    ::ClientToScreen(wnd, &at);
                }
                // TPM_RETURNCMD gives the chosen number back here instead of sending WM_COMMAND,
                // and 0 when the menu is dismissed.
                int chosen = static_cast<int>(::TrackPopupMenu(
                    menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, wnd, nullptr));
                ::DestroyMenu(menu);
                switch (chosen) {
                    case 1:
                        self->Copy();
                        break;
                    case 2:
                        self->SelectAll();
                        break;
                    case 3:
                        self->ShowFind();
                        break;
                    case 4:
                    case 5:
                        self->GoToChange(chosen == 4 ? 1 : -1);
                        break;
                    case 6:
                        self->SetSideBySide(!self->side, true);
                        break;
                    case 7:
                        self->AskAndSave();
                        break;
                    default:
                        break;
                }
                return 0;
            }
            default:
                break;
        }
        return ::DefWindowProcW(wnd, msg, wp, lp);
    }

    // Stands before the edit control's own procedure, so that the find keys and the window's keys
    // work while the field has the focus.
    static LRESULT CALLBACK FieldProc(::HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (msg == WM_KEYDOWN) {
            bool shift = ::GetKeyState(VK_SHIFT) < 0;
            if (wp == VK_RETURN) {
                self->FindNext(shift, false);
                return 0;
            }
            if (wp == VK_ESCAPE) {
                self->HideFind();
                return 0;
            }
            // Ctrl+A and Ctrl+C stay the field's own.
            if (self->WindowKey(wp, false)) return 0;
        } else if (msg == WM_SYSKEYDOWN) {
            if (self->WindowKey(wp, true)) return 0;
        } else if (msg == WM_CHAR && (wp == L'\r' || wp == 0x1B)) {
            return 0;  // no beep for the keys taken above
        }
        return ::CallWindowProcW(self->field_proc, wnd, msg, wp, lp);
    }

    // Builds the windows hidden; Open shows them. On failure frame stays null, and the next Open
    // tries again.
    void Create() {
        ::INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&icc);
        WNDCLASSW wc{};
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = instance;
        wc.hIcon = icon;
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kFrameClass;
        ::RegisterClassW(&wc);  // fails harmlessly when the class is there already
        WNDCLASSW vc{};
        vc.style = CS_DBLCLKS;
        vc.lpfnWndProc = ViewProc;
        vc.hInstance = instance;
        vc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32513));  // the text beam
        vc.lpszClassName = kViewClass;
        ::RegisterClassW(&vc);
        frame = ::CreateWindowExW(0, kFrameClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 720, 480, nullptr, nullptr, instance, this);
        // The children need a parent, and the rest of the code takes a null frame as no window.
        if (frame == nullptr) return;
        ShowIcons();
        // Asked once the window exists and thus has a screen, and before the fonts and sizes that
        // depend on it.
        dpi = DpiOf(frame);
        view = ::CreateWindowExW(WS_EX_CLIENTEDGE, kViewClass, L"",
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, 0, 0,
                                 0, 0, frame, nullptr, instance, this);
        status = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                   0, 0, 0, 0, frame, nullptr, instance, nullptr);
        find_label = ::CreateWindowExW(0, L"STATIC", L"検索：", WS_CHILD | SS_LEFT, 0, 0, 0, 0,
                                       frame, nullptr, instance, nullptr);
        find_field = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                       WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, frame,
                                       nullptr, instance, nullptr);
        ::SetWindowLongPtrW(find_field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The pointer is stored in the field just before this, as FieldProc uses it from its first
        // message on without a check.
        field_proc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
            find_field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Impl::FieldProc)));
        // The character measures are needed for the window's size below, and the font can be given
        // only to children that exist.
        MakeFonts();
        MakeUiFont();
        char kept[8] = "";
        GetPrivateProfileString(kSection, kSideBySideKey, "0", kept, sizeof kept, kProfile);
        // Set directly and not through SetSideBySide, which would have to convert a position and a
        // selection that do not exist yet.
        side = std::strcmp(kept, "1") == 0;
        // Room for a listing line of 80 columns and 25 lines.
        ::RECT want{0, 0,
                    82 * char_width + 2 * Scaled(kMargin) + ::GetSystemMetrics(SM_CXVSCROLL) + 4,
                    25 * line_height + ::GetSystemMetrics(SM_CYHSCROLL) + Scaled(26) + 4};
        ::AdjustWindowRectEx(&want, WS_OVERLAPPEDWINDOW, FALSE, 0);
        ::SetWindowPos(frame, nullptr, 0, 0, want.right - want.left, want.bottom - want.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        UpdateStatus();
        // What the comparison writes is shown in batches: when enough has gathered, and whenever
        // the program waits for input again.
        ::SetTimer(frame, kFlushTimer, 100, nullptr);
    }

    void ShowIcons() {
        // SetIcon may come before the window is created. The icons are stored then, and Create
        // calls this again.
        if (frame == nullptr) return;
        ::SendMessageW(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageW(frame, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
    }

    // Beside the dialog, so that neither hides the other: to its right, else below it, else to
    // its left, on the dialog's screen. Where the whole window fits nowhere it is made smaller to
    // the largest of those places, down to 40 columns and 8 lines; only a screen too small even
    // for that puts it over the dialog.
    void PlaceBeside(::HWND beside) {
        ::RECT d{}, w{};
        if (beside == nullptr || !::GetWindowRect(beside, &d) || !::GetWindowRect(frame, &w))
            return;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (!::GetMonitorInfoW(::MonitorFromWindow(beside, MONITOR_DEFAULTTONEAREST), &mi)) return;
        const ::RECT& work = mi.rcWork;
        const int width = w.right - w.left, height = w.bottom - w.top, gap = Scaled(16);
        // Create makes room for 82 columns and 25 lines, so 42 columns and 17 lines less leave 40
        // and 8, with the frame and the scroll bars still counted in.
        const int least_width = std::min(width, width - 42 * char_width);
        const int least_height = std::min(height, height - 17 * line_height);
        struct Spot {
            int x, y, cx, cy;
        };
        // Level with the dialog's top, moved up as far as needed to stay on the screen. The inner
        // maximum keeps the bounds in order when cy is more than the screen's height, as
        // std::clamp demands.
        auto top = [&](int cy) {
            return std::clamp<int>(d.top, work.top, std::max<int>(work.top, work.bottom - cy));
        };
        auto across = [&](int cx) {
            return std::clamp<int>(d.left, work.left, std::max<int>(work.left, work.right - cx));
        };
        // What is left of the work area beyond the dialog and the gap. With the dialog ending at
        // 700, a gap of 16 and a screen of 1920, the right has 1204 pixels. It is negative where
        // the dialog reaches past the edge.
        const int right_room = work.right - (d.right + gap);
        const int below_room = work.bottom - (d.bottom + gap);
        const int left_room = d.left - gap - work.left;
        // The other direction is limited by the screen alone, as a place beside the dialog can use
        // the full height and one below it the full width.
        const int tall = std::min<int>(height, work.bottom - work.top);
        const int wide = std::min<int>(width, work.right - work.left);
        std::vector<Spot> places;
        if (right_room >= least_width) {
            int cx = std::min(width, right_room);
            places.push_back({d.right + gap, top(tall), cx, tall});
        }
        if (below_room >= least_height) {
            int cy = std::min(height, below_room);
            places.push_back({across(wide), d.bottom + gap, wide, cy});
        }
        if (left_room >= least_width) {
            int cx = std::min(width, left_room);
            places.push_back({d.left - gap - cx, top(tall), cx, tall});
        }
        // The last resort, over the dialog at the right of the screen, used when no place has the
        // least room.
        Spot at{std::max<int>(work.left, work.right - width), top(height), width, height};
        if (!places.empty()) {
            // The places stand in order of preference, so the first that takes the full size is
            // chosen.
            auto whole = std::find_if(places.begin(), places.end(), [&](const Spot& p) {
                return p.cx == width && p.cy == height;
            });
            // Otherwise the largest area wins: 500 by 400 is preferred to 700 by 200. Between
            // equal areas max_element keeps the earlier one.
            at = whole != places.end() ? *whole
                                       : *std::max_element(places.begin(), places.end(),
                                                           [](const Spot& a, const Spot& b) {
                                                               return a.cx * a.cy < b.cx * b.cy;
                                                           });
        }
        ::SetWindowPos(frame, nullptr, at.x, at.y, at.cx, at.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        // Not reached when the dialog or its screen could not be measured, so the next Open tries
        // again.
        placed = true;
    }
};

// No window is made here. Text and runs can be taken in before the first Open.
Console::Console(void* instance, void* icon) : impl_(std::make_unique<Impl>()) {
    impl_->instance = static_cast<::HINSTANCE>(instance);
    impl_->icon = static_cast<::HICON>(icon);
}

Console::~Console() {
    // The window goes first, while the object its procedures point to still exists, since
    // destroying it sends further messages. Its children go with it.
    if (impl_->frame) ::DestroyWindow(impl_->frame);
    for (::HGDIOBJ o :
         {static_cast<::HGDIOBJ>(impl_->font), static_cast<::HGDIOBJ>(impl_->ui_font)})
        if (o) ::DeleteObject(o);
    if (impl_->measure) ::DeleteDC(impl_->measure);
}

void Console::Open(void* beside) {
    // Created once and afterwards only hidden and shown, so the text, the size and the position
    // survive a close.
    if (impl_->frame == nullptr) impl_->Create();
    if (impl_->frame == nullptr || impl_->open) return;
    if (!impl_->placed) impl_->PlaceBeside(static_cast<::HWND>(beside));
    impl_->open = true;
    // Shown, the window does not take the focus from the dialog.
    ::ShowWindow(impl_->frame, SW_SHOWNOACTIVATE);
}

void Console::Write(std::string_view bytes, TextEncoding encoding) {
    // Kept in any case, also during a run and with the window closed, because Save writes this and
    // not the lines.
    impl_->listing.append(bytes);
    // What is written while a run is open is its lines, shown from the run when it ends.
    if (impl_->in_run) return;
    auto& pending = impl_->pending;
    // Bytes of the same encoding are joined, so a character divided between two calls is put
    // together before it is decoded.
    if (pending.empty() || pending.back().encoding != encoding)
        pending.push_back({encoding, std::string()});
    pending.back().bytes.append(bytes);
    impl_->pending_bytes += bytes.size();
    // Keeps a long output from piling up until the program next waits for input.
    if (impl_->pending_bytes >= kBatch) impl_->Flush();
}

void Console::SetTitle(std::wstring title) {
    impl_->title = std::move(title);
    // Before the window exists the title is only stored, and Create uses it.
    if (impl_->frame) ::SetWindowTextW(impl_->frame, impl_->title.c_str());
}

void Console::Flush() { impl_->Flush(); }
ListingRun* Console::BeginRun(std::string_view old_name, std::string_view new_name) {
    return impl_->BeginRun(old_name, new_name);
}
void Console::EndRun() { impl_->EndRun(); }
// False again once the user has closed the window, although it still exists.
bool Console::IsOpen() const { return impl_->open; }
void Console::SetIcon(void* icon, void* small_icon) {
    impl_->icon = static_cast<::HICON>(icon);
    // One icon serves for both sizes when no small one is given. The destructor deletes neither,
    // so they must outlast the window.
    impl_->small_icon = static_cast<::HICON>(small_icon ? small_icon : icon);
    impl_->ShowIcons();
}

bool Console::SideBySide() const { return impl_->side; }
int Console::Rows() const {
    // Rows and Text bring waiting bytes in first, so that what was just written is counted and can
    // be read.
    impl_->Flush();
    return impl_->RowCount();
}
int Console::Columns() const { return impl_->side ? 2 : 1; }
std::wstring Console::Text(int row, int column) const {
    impl_->Flush();
    return std::wstring(impl_->CellText(row, column));
}
int Console::LineNumber(int row, int column) const { return impl_->CellNumber(row, column); }
bool Console::Spans(int row) const { return impl_->RowSpans(row); }
ConsoleLook Console::Look(int row, int column) const { return impl_->CellLook(row, column); }
int Console::TopRow() const { return impl_->top; }
int Console::CaretRow() const { return impl_->caret_row; }
std::wstring Console::SelectedText() const { return impl_->Selected(); }
std::wstring Console::StatusText(int part) const {
    // Empty until the window has been created.
    if (impl_->status == nullptr) return {};
    wchar_t text[256] = L"";
    ::SendMessageW(impl_->status, SB_GETTEXTW, static_cast<WPARAM>(part),
                   reinterpret_cast<LPARAM>(text));
    return text;
}
int Console::LineHeight() const { return impl_->line_height; }
std::wstring Console::Save(const std::wstring& name) const { return impl_->Save(name); }
const std::string& Console::Listing() const { return impl_->listing; }
void* Console::Frame() const { return impl_->frame; }
void* Console::View() const { return impl_->view; }
void* Console::FindField() const { return impl_->find_field; }

}  // namespace win::windows
