// The comparison run: the stages in their order, each table released as soon as no later stage
// needs it.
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

void ShowRunMessage(const char* text) {
    win::MessageBox(win::GetActiveWindow(), text, nullptr, win::MB_OK | win::MB_ICONSTOP);
}

int16_t RunStages(const char* old_name, const char* new_name, const char* result_name,
                  int16_t line_size);

}  // namespace

void SetRunSettings(const RunSettings& settings) { g_settings = settings; }
const RunSettings& CurrentRunSettings() { return g_settings; }

int16_t RunComparison(const char* old_name, const char* new_name, const char* result_name,
                      int16_t line_size) {
    // Every pass over a file reads it with what was decided at its first open.
    BeginFileTraits();
    int16_t result = RunStages(old_name, new_name, result_name, line_size);
    EndFileTraits();
    return result;
}

namespace {

int16_t RunStages(const char* old_name, const char* new_name, const char* result_name,
                  int16_t line_size) {
    // Below two bytes a line could hold no text, and a reader would never get past a line.
    if (line_size > kMaxLineSize || line_size < 2) {
        ShowRunMessage(qimtext::kBufferSizeOver);
        return -1;
    }
    LMLIST* new_lines = BuildNewLines(new_name, line_size);
    if (new_lines == nullptr) {
        ShowRunMessage(qimtext::kNewFileReadError);
        return -1;
    }
    int16_t m = 0;
    LMLIST* s_table = BuildSTable(new_lines, &m);
    if (s_table == nullptr) {
        ShowRunMessage(qimtext::kSTableError);
        LMDESTROY(new_lines);
        return -1;
    }
    SortSTable(s_table, 1, m);
    int16_t n = 0;
    LMLIST* nodes = nullptr;
    OTNODE** otable = BuildOTable(old_name, s_table, &n, line_size, m, &nodes);
    if (otable == nullptr) {
        ShowRunMessage(qimtext::kOTableError);
        LMDESTROY(s_table);
        LMDESTROY(new_lines);
        return -1;
    }
    LMDESTROY(new_lines);
    LMDESTROY(s_table);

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
