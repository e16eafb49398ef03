// The difference report: both files read again verbatim, every line listed as deleted, added
// or unchanged, to the result file (CR LF) and, with W_FLAG, to the console (LF, then a rule).
#pragma once

#include <cstdint>

#include "engine_listing.h"
#include "win/listing.h"

struct Run;

constexpr int16_t STEP_RESET = 0;
constexpr int16_t STEP_MARK = 1;
constexpr int16_t STEP_SKIP = 2;
constexpr int16_t STEP_SAME = 3;

// The working state of one report, rewound as it begins.
struct ReportWork {
    struct LineCursor {
        int32_t offset = 0;  // of the next line
        int16_t line = 1;    // its number
    };
    LineCursor old_cursor;
    LineCursor new_cursor;
    // The number of old lines marked deleted plus new lines marked added by the walk, or -1 when
    // the report did not walk both files.
    int32_t changes = -1;
    // The names of the report's files, for its messages.
    const char* old_name = "";
    const char* new_name = "";
    const char* result_name = "";
    // The run the console shows from its lines, when it asks for one, filled in step with the
    // console's text; and whether the next changed line begins a hunk (each pass of the walk
    // starts one).
    win::ListingRun* console_run = nullptr;
    bool hunk_begins = false;
    Listing listing;
};

// Lists the comparison of the run's n old and m new lines paired by its match arrays. An empty
// result name means no result file; one that names an input file is refused before anything is
// created. The run's report.changes tells what the walk came to.
void WriteReport(Run& run, const char* old_name, const char* new_name, const char* result_name);

// Advance the old (new) file's line cursor by count lines, listing them as kind says to the run's
// listing. 0 to go on, 1 when a result-file write was cancelled.
int16_t StepOldLines(Run& run, int16_t kind, int16_t count, int16_t file);
int16_t StepNewLines(Run& run, int16_t kind, int16_t count, int16_t file);
