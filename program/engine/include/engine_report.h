// The difference report: both files read again verbatim, every line listed as deleted, added
// or unchanged, to the result file (CR LF) and, with W_FLAG, to the console (LF, then a rule).
#pragma once

#include <cstdint>

constexpr int16_t STEP_RESET = 0;
constexpr int16_t STEP_MARK = 1;
constexpr int16_t STEP_SKIP = 2;
constexpr int16_t STEP_SAME = 3;

// Lists the comparison of n old and m new lines paired by the match arrays. An empty result name
// means no result file; one that names an input file is refused before anything is created.
void WriteReport(const char* old_name, const char* new_name, const char* result_name, int16_t n,
                 int16_t m, int16_t line_size, const int16_t* old_to_new,
                 const int16_t* new_to_old);

// Advance the old (new) file's line cursor by count lines, listing them as kind says. 0 to go
// on, 1 when a result-file write was cancelled. result is the result file's handle, 0 for none.
int16_t StepOldLines(int16_t kind, int16_t count, int16_t file, int16_t line_size, int16_t result);
int16_t StepNewLines(int16_t kind, int16_t count, int16_t file, int16_t line_size, int16_t result);

// The number of old lines marked deleted plus new lines marked added by the last report's walk,
// or -1 when the last report did not walk both files (LastRunOutcome tells front ends).
int32_t LastReportChanges();
