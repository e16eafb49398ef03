// One comparison run: what it was asked, the tables its stages hand on, each stage's working
// state, and what it came to. RunComparison makes one and passes it to each stage in turn; a stage
// reads what earlier stages left in it and keeps its own state in its own member, so that nothing
// of a run lives in module variables and nothing outlives the run but its outcome.
#pragma once

#include <cstdint>

#include "engine.h"
#include "engine_files.h"
#include "engine_report.h"

// The prepared lines of a run: every line of both files carries one class number, from one hash
// and one equality rule (the same length and the same bytes), so that the S table, the O table and
// the matching work on numbers. Classes are the texts of the new file, numbered from 1 in the
// order they first occur; an old line whose text no new line has is of class 0. Once the S table
// is sorted by class, the new lines of class c stand in its slots first_slot[c] ..
// first_slot[c + 1] - 1, ascending, and lines[k] is the new line in slot k.
//
// Everything lives in one block of scratch memory; without it (ready false) every stage goes the
// plain way, comparing texts, and pairs the same lines.
struct LineClasses {
    struct Text {
        const char* text;  // the NewLines record of the class's first line
        uint32_t hash;
        int16_t length;
    };
    bool ready = false;
    int16_t capacity = 0;  // new lines there is room for
    int16_t count = 0;
    int16_t* of_new = nullptr;      // m + 2 entries, by new line number
    int16_t* of_old = nullptr;      // kMaxOldLines + 2 entries, by old line number
    int32_t* first_slot = nullptr;  // m + 2 entries, by class
    int16_t* lines = nullptr;       // m + 1 entries, by slot
    // The hash index of the classes: open addressing, a cell holding a class number, 0 when free.
    int16_t* cells = nullptr;
    uint32_t mask = 0;
    Text* texts = nullptr;   // m + 1 entries, by class
    void** slots = nullptr;  // m + 1 entries: the S table's slots as the sort found them
    void* block = nullptr;
};

// The working state of one BuildOTable: the tables it fills and the next free O-node record.
struct OTableWork {
    LMLIST* s_table = nullptr;
    OTNODE** otable = nullptr;
    LMLIST* nodes = nullptr;
    int16_t node_counter = 0;
    // How an old line finds its equal entries: by its class where the lines are prepared (which
    // also records the class), by a binary search otherwise. Chosen once for the table.
    LineClasses* classes = nullptr;
    void (*look_up)(OTableWork& w, int16_t i, int16_t m) = nullptr;
};

// The working state of one MatchLines, shared by every level of its recursion.
struct MatchWork {
    OTNODE** otable = nullptr;
    int16_t* old_to_new = nullptr;
    int16_t* new_to_old = nullptr;
    int16_t* conflicts = nullptr;
    LMLIST* blocks = nullptr;
    int n = 0;
    int m = 0;

    // Indexed: the lines' classes (new line b is in old line a's chain exactly when both are of
    // one class) and every array below are at hand. Otherwise the chains are walked and crossings
    // found by scans.
    bool indexed = false;
    const LineClasses* classes = nullptr;
    void* block = nullptr;

    // Two segment trees over the old lines of the range that RemoveCrossings works on: the
    // largest and the smallest partner under each node.
    int16_t* tree_max = nullptr;
    int16_t* tree_min = nullptr;
    int tree_leaves = 0;  // 0 until built for the range
    int tree_lo = 0;      // the old line of leaf 0
    // Bounds that RemoveCrossings takes at its start: the largest partner of lines lo..x and the
    // smallest of lines x..hi.
    int16_t* max_upto = nullptr;
    int16_t* min_from = nullptr;
    // For GrowBlocks' ranking, by counted length: the first and the last record of the blocks of
    // that length found so far, 0 for none.
    int16_t* first_of_length = nullptr;
    int16_t* last_of_length = nullptr;
};

struct Run {
    // What the run was asked, read once as it begins from the option words and the front end's
    // settings.
    struct Settings {
        bool show_unchanged = true;    // PA_FLAG not 0
        bool compress_blanks = false;  // S_FLAG 0
        bool console = false;          // W_FLAG not 0
        bool start_editor = false;     // E_FLAG 1; the dialog acts on it after the run
        int16_t line_size = kLineBufferSize;
        RunSettings front_end;
    } settings;

    // The tables, each made by its stage and released by the run as soon as no later stage
    // needs it: NewLines and the S table (m new lines), the O table and its O-node list (n old
    // lines), then the match arrays.
    LMLIST* new_lines = nullptr;
    LMLIST* s_table = nullptr;
    int16_t m = 0;
    OTNODE** otable = nullptr;
    LMLIST* nodes = nullptr;
    int16_t n = 0;
    int16_t* old_to_new = nullptr;
    int16_t* new_to_old = nullptr;

    // Each stage's working state.
    LineClasses classes;
    OTableWork otable_work;
    MatchWork matching;
    ReportWork report;
    FileWork files;

    RunOutcome outcome = RunOutcome::kFailed;
};

// The settings of a run about to begin: the option words and the front end's settings as they
// stand now, for line buffers of line_size bytes.
Run::Settings CurrentSettings(int16_t line_size);
