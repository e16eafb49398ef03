// The O table: for every old line, the chain of new lines with the same normalised text.
#pragma once

#include <cstdint>

#include "engine_run.h"

// Reads the old file twice: once to count its lines, once to look each up in the run's sorted S
// table of m entries. Returns the O table, a block of n + 1 chain pointers indexed by old line
// number (entry 0 null), or null; on success the run holds it with n and the O-node list that the
// chains live in. Refuses more than kMaxOldLines lines with its own message.
OTNODE** BuildOTable(Run& run, const char* name);

// The number of lines of the open file, read as every reader reads it. Never wraps: a file of
// more lines than a line number holds counts as INT16_MAX.
int16_t CountLines(const Run& run, int16_t file, const char* name, int16_t line_size);

// Fills O-table entry i for the old line that stands in the S table's scratch slot.
void LookUpOldLine(OTableWork& w, int16_t i, int16_t m);

// Adds a node for the entry in slot k to the chain being built.
void AppendChainNode(OTableWork& w, int16_t k);
