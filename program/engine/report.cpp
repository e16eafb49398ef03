// The difference report: reads both files again, verbatim, and walks the match arrays to list
// every line as deleted, added or unchanged, to the result file and to the console. It hands
// nothing on: whatever happens inside it, the run has reached its end.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine.h"
#include "engine_files.h"
#include "engine_listing.h"
#include "engine_report.h"
#include "engine_run.h"
#include "messages.h"
#include "win/text.h"
#include "win/win.h"

namespace {

using LineCursor = ReportWork::LineCursor;

// What the console's run keeps of a line of that kind, number in its file and place c in its
// step; the first changed line of a pass begins a hunk. Asked only while there is a run, so that
// a report without one spends nothing on it.
RunLine ForRun(ReportWork& report, win::LineKind kind, int16_t number, int c) {
    RunLine line{kind, 0, 0, false};
    if (kind == win::LineKind::kDeleted) {
        line.old_line = number;
    } else {
        line.new_line = number;
        // An unchanged line is listed before the old cursor passes it.
        if (kind == win::LineKind::kUnchanged) line.old_line = report.old_cursor.line + c;
    }
    if (kind != win::LineKind::kUnchanged) line.new_hunk = std::exchange(report.hunk_begins, false);
    return line;
}

// A read is about to ask the user: what the listing holds back goes first.
bool FlushBeforeAsking(void* listing) { return static_cast<Listing*>(listing)->Flush() == 0; }

// One step over the lines of one file. layout: the kind of line it lists (0 deleted, 1 added, 2
// unchanged), shown: that kind for the console's run.
int16_t Step(Run& run, LineCursor& cursor, int16_t kind, int16_t count, int16_t file,
             const char* name, int layout, win::LineKind shown) {
    if (kind == STEP_RESET) {
        cursor = LineCursor{};
        return 0;
    }
    ReportWork& report = run.report;
    Listing& listing = report.listing;
    // Filled by each read before they are looked at.
    char window[kMaxLineSize];
    char line[kMaxLineSize];
    LineReader reader(run, file, name, run.settings.line_size, window);
    if (listing.Collecting()) reader.CallBeforeAsking(FlushBeforeAsking, &listing);
    if (kind == STEP_SKIP) {
        // A skipped line is only read.
        for (int c = 0; c < count; ++c, ++cursor.line)
            if (!reader.Next(line, &cursor.offset)) return listing.Stopped() ? 1 : 0;
        return 0;
    }
    const win::TextEncoding encoding =
        run.settings.console ? TraitsOf(run, file).encoding : win::TextEncoding::kCp932;
    for (int c = 0; c < count; ++c) {
        // The line is cut straight into its place in the listing.
        if (listing.Full() && listing.Flush() != 0) return 1;
        char* text = listing.Open(layout, cursor.line);
        int16_t length = 0;
        if (!reader.Next(text, &cursor.offset, &length)) return listing.Stopped() ? 1 : 0;
        const RunLine run_line = report.console_run != nullptr
                                     ? ForRun(report, shown, cursor.line, c)
                                     : RunLine{shown, 0, 0, false};
        if (listing.Close(text, length, encoding, run_line) != 0) return 1;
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

int16_t StepOldLines(Run& run, int16_t kind, int16_t count, int16_t file) {
    ReportWork& report = run.report;
    return Step(run, report.old_cursor, kind, count, file, report.old_name,
                kind == STEP_SAME ? 2 : 0, win::LineKind::kDeleted);
}

int16_t StepNewLines(Run& run, int16_t kind, int16_t count, int16_t file) {
    ReportWork& report = run.report;
    return Step(run, report.new_cursor, kind, count, file, report.new_name,
                kind == STEP_SAME ? 2 : 1,
                kind == STEP_SAME ? win::LineKind::kUnchanged : win::LineKind::kAdded);
}

namespace {

// The files of one report: both inputs open for reading and, when a result name is given, the
// result file created empty (0 for none). False, with every file it opened closed again, when an
// input cannot be opened or the result cannot be made; the user has been told.
struct ReportFiles {
    int16_t old_file = -1;
    int16_t new_file = -1;
    int16_t result = 0;
};

bool OpenReportFiles(Run& run, const char* old_name, const char* new_name, const char* result_name,
                     ReportFiles* files) {
    files->old_file = OpenInputFile(run, old_name, 0);
    if (files->old_file == -1) return false;
    files->new_file = OpenInputFile(run, new_name, 0);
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

// Whether the result-file lines of this report are collected and written in one piece: where the
// platform hands out both inputs' bytes in place, which an environment that injects faults does
// not. The room is what the listing can take at most: the text of every line of both files and
// each line's fixed part.
bool CollectsListing(const ReportFiles& files, int16_t n, int16_t m, std::size_t* expected) {
    std::size_t fixed = 0;
    for (const char* format :
         {qimtext::kDeletedResult, qimtext::kAddedResult, qimtext::kUnchangedResult,
          qimtext::kDeletedConsole, qimtext::kAddedConsole, qimtext::kUnchangedConsole}) {
        const ListingLayout layout = LayoutOf(format);
        fixed = std::max(fixed, layout.prefix.size + layout.middle.size + layout.suffix.size + 5);
    }
    if (files.result == 0) return false;
    if (!win::ReadsInPlace(files.old_file) || !win::ReadsInPlace(files.new_file)) return false;
    const long old_bytes = win::filelength(files.old_file);
    const long new_bytes = win::filelength(files.new_file);
    if (old_bytes < 0 || new_bytes < 0) return false;
    *expected =
        static_cast<std::size_t>(old_bytes + new_bytes) + fixed * static_cast<std::size_t>(n + m);
    return true;
}

// Lists both files from their first lines, pass by pass: the deleted run, the added run, then
// the unchanged run. The number of lines marked deleted or added, or -1 when a cancelled write
// stopped the walk.
int32_t WalkListing(Run& run, const ReportFiles& files) {
    const int n = run.n;
    const int m = run.m;
    const int16_t* old_to_new = run.old_to_new;
    const int16_t* new_to_old = run.new_to_old;
    int32_t changes = 0;
    int i = 1;
    int j = 1;
    // Each test reads the array entry before the bound: the sentinels at n + 1 and m + 1 stop
    // every run at the end of its file.
    while (i <= n || j <= m) {
        run.report.hunk_begins = true;
        int d = 0;
        while (old_to_new[i] == 0 && i <= n) {
            ++i;
            ++d;
        }
        changes += d;
        if (StepOldLines(run, STEP_MARK, static_cast<int16_t>(d), files.old_file) != 0) return -1;
        int a = 0;
        while (new_to_old[j] == 0 && j <= m) {
            ++j;
            ++a;
        }
        changes += a;
        if (StepNewLines(run, STEP_MARK, static_cast<int16_t>(a), files.new_file) != 0) return -1;
        int u = 0;
        while (old_to_new[i] == j && i <= n && j <= m) {
            ++i;
            ++j;
            ++u;
        }
        if (StepNewLines(run, run.settings.show_unchanged ? STEP_SAME : STEP_SKIP,
                         static_cast<int16_t>(u), files.new_file) != 0 ||
            StepOldLines(run, STEP_SKIP, static_cast<int16_t>(u), files.old_file) != 0)
            return -1;
    }
    return changes;
}

// The console's run, with room for the whole listing: at most every line of both files, each at
// most a full line. It begins once there is something to list: a report that cannot open its
// files lists nothing, not even the closing rule.
win::ListingRun* BeginConsoleRun(const Run& run, const ReportFiles& files, const char* old_name,
                                 const char* new_name) {
    win::ListingRun* console_run = win::ConsoleRunBegin(old_name, new_name);
    if (console_run == nullptr) return nullptr;
    const auto lines = static_cast<std::size_t>(run.n + run.m);
    const long bytes = win::filelength(files.old_file) + win::filelength(files.new_file);
    console_run->Reserve(lines, std::min(static_cast<std::size_t>(std::max(bytes, 0L)) + 24 * lines,
                                         lines * (kMaxLineSize + 24)));
    return console_run;
}

}  // namespace

void WriteReport(Run& run, const char* old_name, const char* new_name, const char* result_name) {
    ReportWork& report = run.report;
    report.changes = -1;
    StepOldLines(run, STEP_RESET, 0, 0);
    StepNewLines(run, STEP_RESET, 0, 0);
    report.old_name = old_name;
    report.new_name = new_name;
    report.result_name = result_name;
    ReportFiles files;
    if (!OpenReportFiles(run, old_name, new_name, result_name, &files)) return;
    const bool console = run.settings.console;
    report.console_run = console ? BeginConsoleRun(run, files, old_name, new_name) : nullptr;
    std::size_t expected = 0;
    const bool collect = CollectsListing(files, run.n, run.m, &expected);
    Listing& listing = report.listing;
    listing.Start(files.result, result_name, console, report.console_run, collect, expected);
    report.changes = WalkListing(run, files);
    // A file that changed while it was listed fails the run, before the collected listing goes
    // anywhere, as does any trouble the user was told of and no retry mended: the result file
    // then stays as it was.
    if (report.changes != -1 && (!InputUnchanged(run, files.old_file, old_name) ||
                                 !InputUnchanged(run, files.new_file, new_name)))
        report.changes = -1;
    if (listing.Collecting() && report.changes != -1 && listing.Flush() != 0) report.changes = -1;
    listing.Stop();
    if (report.console_run != nullptr) {
        report.console_run->End();
        report.console_run = nullptr;
        win::ConsoleRunEnd();
    }
    if (console) win::ConsoleWrite(qimtext::kClosingRule);
    win::_lclose(files.old_file);
    win::_lclose(files.new_file);
    if (files.result != 0 &&
        !CloseResultFile(files.result, report.changes != -1 && RunTroubleMended(run), result_name))
        report.changes = -1;
    report.old_name = report.new_name = report.result_name = "";
}
