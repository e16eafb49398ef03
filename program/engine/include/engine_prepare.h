// The prepare stage: the lines of both files become class numbers (see LineClasses).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_run.h"

// Scratch memory of the engine's own indexes, which only make a run quicker: null when the host
// has none to give, and the stage that asked goes the plain way.
void* ScratchAlloc(std::size_t bytes);
void ScratchFree(void* block);

// Makes ready for the classes of a run's lines, at most capacity new lines. False, with nothing
// allocated, without scratch memory for them.
bool BeginClasses(LineClasses& classes, int16_t capacity);

// Gives new line number line (each once, ascending from 1) its class: text is the line as read,
// length bytes, kept the record that holds it from now on. A line beyond the capacity leaves the
// classes not ready.
void AddNewLine(LineClasses& classes, int16_t line, const char* text, const char* kept,
                int16_t length);

// The class of a text: that of the new lines equal to it, 0 when there is none.
int16_t ClassOf(const LineClasses& classes, const char* text, int16_t length);

// Sorts the S table's slots 1..m by class, each class's lines ascending, and fills first_slot and
// lines to match.
void SortByClass(LineClasses& classes, LMLIST* s_table, int16_t m);

// Gives the classes' memory back; the run is then unprepared.
void ReleaseClasses(LineClasses& classes);
