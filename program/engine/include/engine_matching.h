// Line matching: pairs old and new lines from the O table alone.
//
// Within a rectangle of old lines lo..hi and new lines nlo..nhi, a text that occurs exactly once
// on each side pairs its two lines. Each such anchor grows along the diagonal into a block of
// equal lines; pairs that cross a longer block are undone; and the same is done again in every
// gap between paired lines, where a text repeated in the whole file may now be unique.
//
// The match arrays have max(n, m) + 2 entries: old_to_new[i] is the new line paired with old line
// i or 0, new_to_old the mirror image; entries 0 and n + 1 (m + 1) stand for pairs before the
// first and after the last line (old_to_new[n + 1] = m + 1, new_to_old[m + 1] = n + 1).
#pragma once

#include <cstdint>

#include "engine_run.h"

// Fills the run's match arrays for its m new and n old lines from its O table. 0 on success, the
// arrays then belong to the run (win::GlobalFree); -1 after releasing everything it made.
int16_t MatchLines(Run& run);

// The steps of one MatchLines, on its working state.
void MatchRange(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi);
int16_t MatchUniqueLines(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi);
int16_t TryMatchPair(MatchWork& w, int16_t a, int16_t b);
void GrowBlocks(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi);
void RemoveCrossings(MatchWork& w, int16_t lo, int16_t hi);
