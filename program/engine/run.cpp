// The comparison run: the stages in their order, from the new file's lines to the report, each
// table released as soon as no later stage needs it, with one message naming a table stage that
// failed. It hands the front end only whether the report was reached, and the run's outcome.
#include "engine.h"
#include "engine_files.h"
#include "engine_matching.h"
#include "engine_otable.h"
#include "engine_report.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

uint16_t PA_FLAG = 0;
uint16_t S_FLAG = 0;
uint16_t W_FLAG = 0;
uint16_t E_FLAG = 0;

namespace {

RunSettings g_settings;
RunOutcome g_outcome = RunOutcome::kFailed;

void ShowRunMessage(const char* text) {
    win::MessageBox(win::GetActiveWindow(), text, nullptr, win::MB_OK | win::MB_ICONSTOP);
}

// The tables for matching: NewLines and the S table of the new file, then the O table of the old
// file against them. Returns the O table (with n, m and its O-node list), or null after telling
// which stage failed. Either way NewLines and the S table are gone when it returns.
OTNODE** BuildTables(const char* old_name, const char* new_name, int16_t line_size, int16_t* n,
                     int16_t* m, LMLIST** nodes) {
    LMLIST* new_lines = BuildNewLines(new_name, line_size);
    if (new_lines == nullptr) {
        ShowRunMessage(qimtext::kNewFileReadError);
        return nullptr;
    }
    LMLIST* s_table = BuildSTable(new_lines, m);
    OTNODE** otable = nullptr;
    if (s_table == nullptr) {
        ShowRunMessage(qimtext::kSTableError);
    } else {
        SortSTable(s_table, 1, *m);
        otable = BuildOTable(old_name, s_table, n, line_size, *m, nodes);
        if (otable == nullptr) {
            ShowRunMessage(qimtext::kOTableError);
            LMDESTROY(s_table);  // a failed run gives back the S table before NewLines
            s_table = nullptr;
        }
    }
    // From here on only the O table and its O-node list are needed.
    LMDESTROY(new_lines);
    LMDESTROY(s_table);
    return otable;
}

int16_t RunStages(const char* old_name, const char* new_name, const char* result_name,
                  int16_t line_size) {
    // Below two bytes a line could hold no text, and a reader would never get past a line.
    if (line_size > kMaxLineSize || line_size < 2) {
        ShowRunMessage(qimtext::kBufferSizeOver);
        return -1;
    }
    int16_t n = 0;
    int16_t m = 0;
    LMLIST* nodes = nullptr;
    OTNODE** otable = BuildTables(old_name, new_name, line_size, &n, &m, &nodes);
    if (otable == nullptr) return -1;

    int16_t result = -1;
    int16_t* old_to_new = nullptr;
    int16_t* new_to_old = nullptr;
    if (MatchLines(m, n, otable, &old_to_new, &new_to_old) == 0) {
        // The report reads both files verbatim; the lines keep the numbers they were matched by.
        S_FLAG = 1;
        if (W_FLAG != 0) win::ConsoleOpen();
        WriteReport(old_name, new_name, result_name ? result_name : "", n, m, line_size, old_to_new,
                    new_to_old);
        win::GlobalFree(old_to_new);
        win::GlobalFree(new_to_old);
        result = 0;
    }
    win::GlobalFree(otable);
    LMDESTROY(nodes);
    return result;
}

}  // namespace

void SetRunSettings(const RunSettings& settings) { g_settings = settings; }
const RunSettings& CurrentRunSettings() { return g_settings; }

int16_t RunComparison(const char* old_name, const char* new_name, const char* result_name,
                      int16_t line_size) {
    // Every pass over a file reads it with what was decided at its first open.
    BeginFileTraits();
    int16_t result = RunStages(old_name, new_name, result_name, line_size);
    const bool trouble = RunHadTrouble();
    EndFileTraits();
    const int32_t changes = result == 0 ? LastReportChanges() : -1;
    if (changes < 0 || trouble) {
        g_outcome = RunOutcome::kFailed;
    } else {
        g_outcome = changes > 0 ? RunOutcome::kChanges : RunOutcome::kNoChanges;
    }
    return result;
}

RunOutcome LastRunOutcome() { return g_outcome; }
