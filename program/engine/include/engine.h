// The comparison engine: one comparison run of an old file against a new file.
//
// A run reads the new file into NewLines, giving every line a class number as it is read (lines of
// equal text one number), builds and sorts the S table of its lines by class, looks every old line
// up among the classes to build the O table, pairs old and new lines from the classes and the O
// table alone, and then reads both files again to list every line as deleted, added or unchanged.
// Each stage lives in a file of its own (file access, prepare, stable, otable, matching and
// crossings, report, run) and owns what it allocates; the run (engine_run.h) is handed from stage
// to stage, holds the tables and the stages' working state, and releases every table as soon as
// no later stage needs it.
//
// Names are in the platform layer's name form (see win.h); a line's text is its file's bytes.
// One run at a time: the option words and the front end's settings below are process-wide, and
// nothing here is reentrant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qimmem.h"
#include "win/text.h"

// The option words, set by the dialog (or the command line) before each run.
// PA_FLAG 1: the listing shows unchanged lines too. S_FLAG 0: lines are compared with blank
// compression, any other value: as they stand (the run sets it to 1 before the report). W_FLAG
// not 0: the listing is also printed to the console. E_FLAG 1: the dialog starts the editor.
extern uint16_t PA_FLAG;
extern uint16_t S_FLAG;
extern uint16_t W_FLAG;
extern uint16_t E_FLAG;

// How the lines of the input files end, the same for every file. kAuto and kLf: CR LF, a lone CR
// and a lone LF each end a line, so that one stray byte cannot change how a whole file is read.
// kCr: CR ends a line (a CR LF pair is one line end) and a lone LF stays in the text.
enum class LineEndMode { kAuto, kCr, kLf };

// What a front end may set besides the option words; the dialog keeps the defaults.
struct RunSettings {
    LineEndMode line_ends = LineEndMode::kAuto;
    // The encoding in which the listing shows both files' lines; none: each file's own, as
    // win::DetectTextEncoding finds it. Lines compare byte for byte either way.
    std::optional<win::TextEncoding> encoding;
    // true: an empty input file compares as a file without lines. false: it fails the run, as a
    // file that cannot be opened does (without a message of its own).
    bool empty_files_have_no_lines = false;
};
void SetRunSettings(const RunSettings& settings);
const RunSettings& CurrentRunSettings();

struct OTNODE;

// One entry of the S table: a new line, its length and text, and the chain of equal new lines
// once the O table has looked that text up.
struct STENTRY {
    int16_t line;    // number of the new line, 1..m (slot 0 is the scratch entry)
    int16_t length;  // bytes of text without the NUL
    char* text;      // the NewLines record of that line
    OTNODE* chain;   // first node of the chain of new lines with this text, or null
};

// One node of a chain of new lines that share a text.
struct OTNODE {
    OTNODE* next;
    int16_t new_line;
};

// One record of the block list that ranks the blocks of one matching level by length.
struct BLOCKREC {
    BLOCKREC* next;  // next record by decreasing length; null after the end record
    int16_t length;  // counted length, used only to rank
    int16_t first;   // first old line of the block
    int16_t last;    // last old line of the block
};

// The second line of a box about a file or a program: why, for the system's error code, in the
// program's words, or the system's own where they have none.
std::string ReasonLine(unsigned code);
// Codes of the system's that only a program start meets.
constexpr unsigned kNotEnoughMemory = 8;
constexpr unsigned kBadFormat = 11;

// Compares old_name with new_name and lists the result to result_name (empty: no result file)
// and, when W_FLAG is set, to the console. line_size is the line buffer size, 250 in every run.
// 0 when the run reached the report, whatever happened inside it; -1 when it stopped before.
int16_t RunComparison(const char* old_name, const char* new_name, const char* result_name,
                      int16_t line_size);

// What the last run came to, for a front end that reports it (the command line's exit status).
// kFailed: the run stopped before its report, the report did not list both files to their end,
// or the user was shown a message during the run (trouble was met, even where a retry mended it).
// Otherwise whether the listing holds deleted or added lines.
enum class RunOutcome { kFailed, kNoChanges, kChanges };
RunOutcome LastRunOutcome();

// The line buffer size every front end passes to RunComparison: a line holds at most 249 bytes.
constexpr int16_t kLineBufferSize = 250;

// The largest line buffer the engine's fixed buffers take, and the limits on the two files that
// the 16-bit tables allow.
constexpr int kMaxLineSize = 256;
constexpr int kMaxNewLines = 16380;
constexpr int kMaxOldLines = 16379;

// The old name that the backup option derives from a new name (the name's own bytes): in the
// name's last part, behind its last '/', everything from the first '.' on becomes ".BAK"; a last
// part without '.' gets ".BAK" appended. Folder names are never touched; a name without a last
// part (empty, or ending in '/') stays as it is.
std::string BackupName(std::string_view new_name);
// A name as it was typed or pasted: with blanks (spaces) around it, one pair of double quotes
// around the rest is dropped, as a file manager's "copy as path" writes it; any other text is the
// name as it stands.
std::string_view UnquotedName(std::string_view text);
// A backup name is at most this many bytes longer than the name it comes from.
constexpr int kBackupNameGrowth = 4;
