// Cutting one line out of a read window, as ExtractLine does for a caller with a window of its
// own: by the line end the caller names, since such a window carries no file.
#include "line_cut.h"

#include "engine_lines.h"

int16_t ExtractLine(char* line, int16_t line_size, char* window, int16_t count, LineEnd line_end) {
    if (count <= 0) return 0;
    window[count] = '\0';
    int length = 0;
    return linecut::CutLine(line, line_size, window, count, line_end, &length);
}
