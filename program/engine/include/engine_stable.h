// NewLines, the new file's lines, and the S table that sorts them by length and text.
#pragma once

#include <cstdint>

#include "engine_run.h"

// The new file's normalised lines, one record of line_size bytes per line (record k - 1 holds
// line k), or null. Opens, reads and closes the file; refuses a file of more than kMaxNewLines
// lines with its own message.
// With classes, every line gets its class as it is read (see BeginClasses; without scratch memory
// for them they are left not ready).
LMLIST* BuildNewLines(Run& run, const char* name, int16_t line_size,
                      LineClasses* classes = nullptr);

// The S table of new_lines: slot 0 the zero-filled scratch entry, slot k the entry of line k.
// Null on failure. count receives the number of new lines.
// classes: those BuildNewLines gave the lines, or null.
LMLIST* BuildSTable(LMLIST* new_lines, int16_t* count, const LineClasses* classes = nullptr);

// Sorts slots 1..m of the run's S table so that equal entries stand together: by class when the
// run's lines are prepared (see BeginClasses), otherwise by CompareEntries.
void SortSTable(Run& run);

// Compares the entries in slots a and b of table: by length, then by bytes taken as signed. -1, 0
// or +1.
int16_t CompareEntries(const LMLIST* table, int16_t a, int16_t b);

// The quicksort of slots lo..hi by CompareEntries, and its steps: the pivot is copied into the
// scratch slot 0.
void SortRange(LMLIST* table, int16_t lo, int16_t hi);
void SetPivot(LMLIST* table, int16_t k);
void SwapSlots(LMLIST* table, int16_t a, int16_t b);
