// File access, memory blocks and line cutting: the engine's only way to files and memory.
//
// Every failing operation talks to the user itself in a modal message box owned by the active
// window, offering Retry and Cancel where a retry can help; callers see only a handle, a count
// or a failure value. Critical-error prompts are off during each file operation and back on
// before it returns.
#pragma once

#include <cstdint>

#include "win/text.h"

// Size of the read window of every reader: a line is read by positioning at its offset and
// reading this many bytes, into a window that has room for one byte more.
constexpr int16_t kReadWindow = 255;

// A zero-filled block of size bytes; asks Retry/Cancel while the platform refuses it. Null after
// Cancel. Released with win::GlobalFree.
void* AllocBlock(uint32_t size);

// Tells the user that a table would outgrow what the engine's tables may hold: the message of
// every stage that refuses a file too long for it.
void ShowTableTooLarge();
// The same for a file of more lines than limit, which is named with the count it reached (one
// more than the limit: the rest is not read) and the limit on a second line.
void ShowTableTooLarge(const char* name, int limit);

// 0 when an ordinary file matches name (which may hold wildcards), -1 if not.
int16_t FileExists(const char* name);

// The file opened for reading, or -1. A missing, unopenable or empty file fails; only the empty
// file fails without a message, and it fails only when the run settings do not take an empty
// file as one without lines. The file's traits are decided as it opens (see FileTraits).
int16_t OpenInputFile(const char* name, int16_t mode);

// How a file ends its lines: kCr, CR (a CR LF pair is one line end and a lone LF is text); kLf,
// LF as well as CR (a CR LF pair is still one line end).
enum class LineEnd : uint8_t { kCr, kLf };

// What is decided about an input file: its line end, from the run settings' mode alone, and the
// encoding its lines are shown in, from the settings or the file's bytes.
struct FileTraits {
    LineEnd line_end = LineEnd::kCr;
    win::TextEncoding encoding = win::TextEncoding::kCp932;
};

// The traits OpenInputFile decided for an open file; the defaults for a handle it did not open.
FileTraits TraitsOf(int16_t file);

// Between these two calls a file's traits are decided once, when it is first opened, and every
// later open of that name gets the same: a run calls them around its stages, so that every pass
// over a file shows it in the same encoding even if the file changes meanwhile. Outside them each
// open decides afresh.
// They also keep the version of each file that its first open found: a later open of another
// version (its identity, length or time of last write differ) tells the user and fails.
void BeginFileTraits();
void EndFileTraits();
// Whether the open input file is still the version its open found; when not, the user is told
// and false comes back. Always true outside a run.
bool InputUnchanged(int16_t file, const char* name);
// Whether a message box has been shown since BeginFileTraits: the run has met trouble and failed,
// even where a retry mended it.
bool RunHadTrouble();
// Whether every box since BeginFileTraits was answered with Retry, and so mended: a retry that
// fails again shows its box once more. The listing then holds what it should.
bool RunTroubleMended();

// The line end ExtractLine cuts by; kCr until it is set. Readers cut by their file's own.
void SetLineEnd(LineEnd line_end);
LineEnd CurrentLineEnd();

// The result file opened for writing, as win::CreateResult makes it, or -1.
int16_t CreateResultFile(const char* name);
// Ends the result file: keep gives it its name, and false tells that this failed (the user has
// been told); otherwise the earlier file of that name stays as it was.
bool CloseResultFile(int16_t file, bool keep, const char* name);

// Reads up to count bytes at offset (-1: the current position). Bytes read, 0 at the end of the
// file, -1 after the user cancelled a failed read. name is shown in the failure message.
int16_t ReadAt(int16_t file, char* buffer, int16_t count, int32_t offset, const char* name);

// Writes count bytes at offset (-1: the current position). 0 when all were written, -1 after
// the user cancelled a failed write. A retry writes the whole record again from where it began.
int16_t WriteAt(int16_t file, const char* data, int16_t count, int32_t offset, const char* name);
// Writes count records in one piece at the file's position, asking the user nothing: they stand
// one after the other in data, record i ending at ends[i]. The number of records written whole;
// the file's position then stands behind the last of them, and a record the disk took only part
// of is cut off again when it ended the file, so that it can be written again with WriteAt.
int32_t WriteRecords(int16_t file, const char* data, const int32_t* ends, int32_t count);

// One step of the reading loop of every reader: reads the window at *offset and cuts the line that
// begins there into line (line_size bytes). False at the end of the file or after a cancelled
// read, with *offset unchanged; otherwise *offset has moved past the line.
bool ReadNextLine(int16_t file, const char* name, int16_t line_size, char* window, char* line,
                  int32_t* offset);

// The reading loop of one pass over an open file: every step is ReadNextLine's, with what holds
// for the whole pass looked up once, the file's line end and, where no read can fail, where the
// file's bytes stand in memory (see win::ReadInPlace): its lines are then cut there, a window of
// the file at a time, with the same result as from a read window. Nothing else may use the file
// while its reader is in use. window is the caller's read window (kMaxLineSize bytes).
class LineReader {
  public:
    LineReader(int16_t file, const char* name, int16_t line_size, char* window);
    // ReadNextLine's step; *length, when asked for, is the line's length without its NUL.
    bool Next(char* line, int32_t* offset, int16_t* length = nullptr);
    // The number of lines from the start of the file to its end, or most if that comes first:
    // the steps of Next, from offset 0, without cutting the lines out. The same reads are made.
    int16_t Count(int16_t most);
    // Has hook called before a read that may ask the user (one whose bytes could not be had in
    // memory, which a read that fails never has): a caller that holds back what it owes the user
    // hands it over first. A hook that says false makes that read count as cancelled.
    void CallBeforeAsking(bool (*hook)()) { before_asking_ = hook; }

  private:
    struct Bytes {
        const char* at;
        int count;
    };
    Bytes Read(int32_t offset);
    Bytes ReadAgain(int32_t offset);
    int16_t file_;
    const char* name_;
    int16_t line_size_;
    LineEnd line_end_;
    char* window_;
    // Bytes of the file from view_start_ on that stand in memory, view_size_ of them: a whole read
    // window of them at the first whole_windows_ offsets, and from last_windows_ on a window that
    // reaches the end of the file.
    const char* view_ = nullptr;
    uint32_t view_start_ = 0;
    uint32_t view_size_ = 0;
    uint32_t whole_windows_ = 0;
    uint32_t last_windows_ = UINT32_MAX;
    bool (*before_asking_)() = nullptr;
};

// Cuts one line out of the window (count bytes, room for one more) into line, a buffer of
// line_size bytes, normalised as S_FLAG says. The text ends at CR, Ctrl-Z or NUL (and at LF when
// the line end is kLf) or after line_size - 1 bytes; behind it at most one CR, then one LF, then
// one Ctrl-Z are consumed. Returns the number of window bytes consumed.
int16_t ExtractLine(char* line, int16_t line_size, char* window, int16_t count);
