// One comparison run: what it was asked, the tables its stages hand on, each stage's working
// state, and what it came to. RunComparison makes one and passes it to each stage in turn; a stage
// reads what earlier stages left in it and keeps its own state in its own member, so that nothing
// of a run lives in module variables and nothing outlives the run but its outcome.
#pragma once

#include <cstdint>

#include "engine.h"

// The working state of one BuildOTable: the tables it fills, the next free O-node record, and a
// hash index of the sorted S table's groups of equal entries (null without memory for it).
struct OTableWork {
    struct IndexCell {
        int16_t first;  // 0: an empty cell
        int16_t count;
    };
    LMLIST* s_table = nullptr;
    OTNODE** otable = nullptr;
    LMLIST* nodes = nullptr;
    int16_t node_counter = 0;
    IndexCell* index = nullptr;
    uint32_t index_mask = 0;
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

    // The chains numbered from 1: old lines of equal text share one chain, so new line b is in
    // old line a's chain exactly when both carry the same number. The new lines of chain c stand
    // ascending in lines[start[c] .. start[c + 1]).
    struct ChainIndex {
        int16_t* of_old = nullptr;  // n + 2 numbers, 0: no chain
        int16_t* of_new = nullptr;  // m + 2 numbers, 0: in no chain
        int32_t* start = nullptr;   // chains + 2 positions
        int16_t* lines = nullptr;   // m new lines
    } chains;
    bool chains_indexed = false;

    // Two segment trees over the old lines of the range that RemoveCrossings works on: the
    // largest and the smallest partner under each node.
    int16_t* tree_max = nullptr;
    int16_t* tree_min = nullptr;
    int tree_room = 0;    // leaves the trees have room for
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
    OTableWork otable_work;
    MatchWork matching;

    RunOutcome outcome = RunOutcome::kFailed;
};

// The settings of a run about to begin: the option words and the front end's settings as they
// stand now, for line buffers of line_size bytes.
Run::Settings CurrentSettings(int16_t line_size);
