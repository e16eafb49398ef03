// The comparison run: the stages in their order, from the new file's lines to the report, each
// table released as soon as no later stage needs it, with one message naming a table stage that
// failed. It hands the front end only whether the report was reached, and the run's outcome.
#include "engine.h"
#include "engine_files.h"
#include "engine_matching.h"
#include "engine_otable.h"
#include "engine_prepare.h"
#include "engine_report.h"
#include "engine_run.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

uint16_t PA_FLAG = 0;
uint16_t S_FLAG = 0;
uint16_t W_FLAG = 0;
uint16_t E_FLAG = 0;

namespace {

// What the front end set for the next run, and what the last run came to: the front end's own.
RunSettings g_settings;
RunOutcome g_outcome = RunOutcome::kFailed;

void ShowRunMessage(const char* text) {
    win::MessageBox(win::GetActiveWindow(), text, nullptr, win::MB_OK | win::MB_ICONSTOP);
}

// The tables for matching: NewLines and the S table of the new file, then the O table of the old
// file against them. False after telling which stage failed; otherwise the run holds the O table
// with n, m and its O-node list. Either way NewLines and the S table are gone when it returns.
bool BuildTables(Run& run, const char* old_name, const char* new_name) {
    run.new_lines = BuildNewLines(run, new_name, run.settings.line_size, &run.classes);
    if (run.new_lines == nullptr) {
        ShowRunMessage(qimtext::kNewFileReadError);
        return false;
    }
    // Without the classes every stage compares the texts themselves.
    const LineClasses* classes = run.classes.ready ? &run.classes : nullptr;
    run.s_table = BuildSTable(run.new_lines, &run.m, classes);
    bool built = false;
    if (run.s_table == nullptr) {
        ShowRunMessage(qimtext::kSTableError);
    } else {
        SortSTable(run);
        built = BuildOTable(run, old_name) != nullptr;
        if (!built) {
            ShowRunMessage(qimtext::kOTableError);
            LMDESTROY(run.s_table);  // a failed run gives back the S table before NewLines
            run.s_table = nullptr;
        }
    }
    // From here on only the O table and its O-node list are needed.
    LMDESTROY(run.new_lines);
    LMDESTROY(run.s_table);
    run.new_lines = nullptr;
    run.s_table = nullptr;
    return built;
}

int16_t RunStages(Run& run, const char* old_name, const char* new_name, const char* result_name) {
    // Below two bytes a line could hold no text, and a reader would never get past a line.
    const int16_t line_size = run.settings.line_size;
    if (line_size > kMaxLineSize || line_size < 2) {
        ShowRunMessage(qimtext::kBufferSizeOver);
        return -1;
    }
    if (!BuildTables(run, old_name, new_name)) return -1;

    int16_t result = -1;
    const bool matched = MatchLines(run) == 0;
    ReleaseClasses(run.classes);
    if (matched) {
        // The report reads both files verbatim; the lines keep the numbers they were matched by.
        S_FLAG = 1;
        if (run.settings.console) win::ConsoleOpen();
        WriteReport(run, old_name, new_name, result_name ? result_name : "");
        win::GlobalFree(run.old_to_new);
        win::GlobalFree(run.new_to_old);
        run.old_to_new = run.new_to_old = nullptr;
        result = 0;
    }
    win::GlobalFree(run.otable);
    LMDESTROY(run.nodes);
    run.otable = nullptr;
    run.nodes = nullptr;
    return result;
}

}  // namespace

void SetRunSettings(const RunSettings& settings) { g_settings = settings; }
const RunSettings& CurrentRunSettings() { return g_settings; }

Run::Settings CurrentSettings(int16_t line_size) {
    Run::Settings settings;
    settings.show_unchanged = PA_FLAG != 0;
    settings.compress_blanks = S_FLAG == 0;
    settings.console = W_FLAG != 0;
    settings.start_editor = E_FLAG == 1;
    settings.line_size = line_size;
    settings.front_end = g_settings;
    return settings;
}

int16_t RunComparison(const char* old_name, const char* new_name, const char* result_name,
                      int16_t line_size) {
    Run run;
    run.settings = CurrentSettings(line_size);
    // Every pass over a file reads it with what was decided at its first open.
    BeginFileTraits(run);
    int16_t result = RunStages(run, old_name, new_name, result_name);
    ReleaseClasses(run.classes);  // where a table stage failed
    const bool trouble = RunHadTrouble(run);
    EndFileTraits(run);
    const int32_t changes = result == 0 ? run.report.changes : -1;
    if (changes >= 0 && !trouble)
        run.outcome = changes > 0 ? RunOutcome::kChanges : RunOutcome::kNoChanges;
    g_outcome = run.outcome;
    return result;
}

RunOutcome LastRunOutcome() { return g_outcome; }
