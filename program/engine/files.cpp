// File access, memory blocks and line cutting: the only way the other stages reach files and
// memory. Every failure is told to the user here, with Retry and Cancel where a retry can help;
// callers get a handle, a count or a failure value, and every reader gets the same lines of a
// file because what is decided about it is decided once, when a run first opens it.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "engine_files.h"
#include "messages.h"
#include "win/win.h"

namespace {

constexpr char kCtrlZ = 26;

// The box's text: the format with the name, and the reason for code on a line of its own (none
// for code 0).
std::string FileMessage(const char* format, const char* name, win::WORD code) {
    // The platform's formatter never writes more than this, however long the name is.
    char text[win::kFormatLimit];
    win::wsprintf(text, format, name ? name : "");
    std::string message = text;
    if (code != 0) message.append("\n").append(ReasonLine(code));
    return message;
}

int ShowFileMessage(const char* format, const char* name, const char* caption, win::UINT buttons,
                    win::WORD code = 0) {
    return win::MessageBox(win::GetActiveWindow(), FileMessage(format, name, code).c_str(), caption,
                           buttons | win::MB_ICONSTOP);
}

// Whether the user wants a failed operation tried again, asked with Retry and Cancel. Only Retry
// says so: Cancel, and an answer of 0 (a box that could not be shown), end the loop, as they end
// the record list library's block request; asking again would ask for ever.
bool UserRetries(int answer) { return answer != win::IDCANCEL && answer != 0; }
bool AskRetry(const char* text, const char* caption) {
    return UserRetries(win::MessageBox(win::GetActiveWindow(), text, caption,
                                       win::MB_RETRYCANCEL | win::MB_ICONSTOP));
}
bool AskRetry(const char* format, const char* name, const char* caption, win::WORD code = 0) {
    return UserRetries(ShowFileMessage(format, name, caption, win::MB_RETRYCANCEL, code));
}

// Critical-error prompts are off while one of these lives, so that a failure comes back as an
// error code, and back on when it ends, whichever way the file operation ends.
class PromptsOffScope {
  public:
    PromptsOffScope() { win::SetErrorMode(win::SEM_FAILCRITICALERRORS); }
    ~PromptsOffScope() { win::SetErrorMode(0); }
    PromptsOffScope(const PromptsOffScope&) = delete;
    PromptsOffScope& operator=(const PromptsOffScope&) = delete;
};

LineEnd g_line_end = LineEnd::kCr;

// The traits of the open input files, by handle; an entry stands until its handle is opened again.
std::vector<std::pair<int16_t, FileTraits>> g_open_traits;
// While a run lasts, the traits decided for each name.
bool g_keep_traits = false;
std::vector<std::pair<std::string, FileTraits>> g_named_traits;
// While a run lasts, the version of each file that its first open found, by name, and the version
// of each open input file, by handle: a later pass over another version would list lines of one
// version under the numbers of the other.
std::vector<std::pair<std::string, win::FileIdentity>> g_named_versions;
std::vector<std::pair<int16_t, win::FileIdentity>> g_open_versions;
win::DWORD g_boxes_before_run = 0;
win::DWORD g_retries_before_run = 0;

// Whether the file open under name is the version its first open in this run found; notes it for
// the handle.
bool SameVersion(const char* name, win::HFILE file) {
    if (!g_keep_traits) return true;
    win::FileIdentity now;
    if (!win::IdentifyFile(file, &now)) return true;
    const auto handle = static_cast<int16_t>(file);
    std::erase_if(g_open_versions, [handle](const auto& v) { return v.first == handle; });
    g_open_versions.emplace_back(handle, now);
    for (const auto& [kept, version] : g_named_versions)
        if (kept == name) return version == now;
    g_named_versions.emplace_back(name, now);
    return true;
}

void ShowChanged(const char* name) {
    ShowFileMessage(qimtext::kChangedDuringRun, name, qimtext::kReadCaption, win::MB_OK);
}

FileTraits DecideTraits(win::HFILE file) {
    const RunSettings& settings = CurrentRunSettings();
    FileTraits traits;
    // The mode alone decides the line end: no byte of the file can change how the rest is read.
    traits.line_end = settings.line_ends == LineEndMode::kCr ? LineEnd::kCr : LineEnd::kLf;
    if (settings.encoding) {
        traits.encoding = *settings.encoding;
        return traits;
    }
    win::TextFileFacts facts;
    // A file that cannot be read through is shown as code page 932; its reads will tell the user.
    if (win::ExamineTextFile(file, &facts)) traits.encoding = facts.encoding;
    return traits;
}

void RecordTraits(const char* name, win::HFILE file) {
    FileTraits traits;
    bool known = false;
    if (g_keep_traits) {
        for (const auto& [kept, t] : g_named_traits) {
            if (kept == name) {
                traits = t;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        traits = DecideTraits(file);
        if (g_keep_traits) g_named_traits.emplace_back(name, traits);
    }
    const auto handle = static_cast<int16_t>(file);
    for (auto& [h, t] : g_open_traits) {
        if (h == handle) {
            t = traits;
            return;
        }
    }
    g_open_traits.emplace_back(handle, traits);
}

// The bytes that end a line's text, for each line end.
struct StopBytes {
    bool stops[2][256];
    constexpr StopBytes() : stops() {
        for (char c : {'\r', kCtrlZ, '\0'}) {
            stops[0][static_cast<unsigned char>(c)] = true;
            stops[1][static_cast<unsigned char>(c)] = true;
        }
        stops[static_cast<int>(LineEnd::kLf)][static_cast<unsigned char>('\n')] = true;
    }
};
constexpr StopBytes kStopBytes;
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

#if defined(__SSE2__)
// The stop bytes of a line end among sixteen bytes, one bit each; lf holds LF for a file whose
// lines end in LF, CR for any other. Every stop byte is Ctrl-Z or below, so a chunk of plain text
// is settled by one comparison.
unsigned StopMask(__m128i bytes, __m128i lf) {
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(kCtrlZ)), bytes);
    if (_mm_movemask_epi8(low) == 0) return 0;
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCtrlZ))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, lf)));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
// LfOf(line_end) as sixteen copies, loaded instead of spread out for every line.
alignas(16) constexpr char kLfBytes[2][16] = {{'\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                               '\r', '\r', '\r', '\r', '\r', '\r', '\r'},
                                              {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                                               '\n', '\n', '\n', '\n', '\n', '\n', '\n'}};
__m128i LfOf(LineEnd line_end) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLfBytes[static_cast<int>(line_end)]));
}
#endif

// The number of bytes before the first stop byte of line_end in window[0..count), or count:
// sixteen bytes at a time where the processor can test them for every stop byte at once.
int TextLength(const char* window, int count, LineEnd line_end) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i lf = LfOf(line_end);
    for (; k + 16 <= count; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k));
        if (const unsigned mask = StopMask(bytes, lf); mask != 0) return k + std::countr_zero(mask);
    }
#endif
    const bool* stops = kStopBytes.stops[static_cast<int>(line_end)];
    while (k < count && !stops[static_cast<unsigned char>(window[k])]) ++k;
    return k;
}

// TextLength, with the bytes before the stop byte copied to line on the way; line[0..count) may
// be written behind them too.
inline int CopyText(char* line, const char* window, int count, LineEnd line_end) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i lf = LfOf(line_end);
    for (; k + 16 <= count; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + k), bytes);
        if (const unsigned mask = StopMask(bytes, lf); mask != 0) return k + std::countr_zero(mask);
    }
#endif
    const bool* stops = kStopBytes.stops[static_cast<int>(line_end)];
    while (k < count && !stops[static_cast<unsigned char>(window[k])]) {
        line[k] = window[k];
        ++k;
    }
    return k;
}

#if defined(__SSE2__)
// Whether sixteen bytes of text are their own blank compression, so that they can be copied as
// they stand: no tab in them, and no blank behind a blank (the byte before them was a blank when
// after_blank is set).
bool StandsCompressed(__m128i bytes, bool after_blank, unsigned* last_blank) {
    const unsigned tabs =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    const unsigned blanks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    *last_blank = blanks >> 15;
    return tabs == 0 && (blanks & (blanks << 1 | (after_blank ? 1u : 0u))) == 0;
}
#endif

// The text window[0..k) with blank compression, into line: leading blanks dropped, each run of
// blanks written as one space, and a trailing space dropped when at least two of the window's n
// bytes follow the text. Returns the line's length.
int CompressText(char* line, const char* window, int k, int n) {
    int at = 0;
    while (at < k && IsBlank(window[at])) ++at;
    int w = 0;
    bool in_run = false;
    while (at < k) {
#if defined(__SSE2__)
        // Most text has no tab and no run of blanks; sixteen bytes of such text are copied whole.
        if (at + 16 <= k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at));
            if (unsigned last = 0; StandsCompressed(bytes, in_run, &last)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + w), bytes);
                w += 16;
                at += 16;
                in_run = last != 0;
                continue;
            }
        }
#endif
        for (const int end = std::min(at + 16, k); at < end; ++at) {
            const char c = window[at];
            if (!IsBlank(c)) {
                line[w++] = c;
                in_run = false;
            } else if (!in_run) {
                line[w++] = ' ';
                in_run = true;
            }
        }
    }
    if (w > 0 && line[w - 1] == ' ' && k < n - 1) --w;
    line[w] = '\0';
    return w;
}

// The window bytes a line consumes, its text ending at k: a NUL of the file is the line's end on
// its own, and anything behind it starts the next line; else at most one CR, then one LF, then
// one Ctrl-Z are consumed behind the text.
inline int16_t ConsumedWith(const char* window, int k, int n) {
    if (k < n && window[k] == '\0') return static_cast<int16_t>(k + 1);
    if (window[k] == '\r') ++k;
    if (window[k] == '\n') ++k;
    if (window[k] == kCtrlZ) ++k;
    return static_cast<int16_t>(k);
}

// The blank-compression half of CutLine.
int16_t CutCompressed(char* line, const char* window, int most, int n, LineEnd line_end,
                      int* length) {
    const int k = TextLength(window, most, line_end);
    *length = CompressText(line, window, k, n);
    return ConsumedWith(window, k, n);
}

// ExtractLine on a window whose byte n is a NUL already, or is never reached: the text ends after
// at most line_size - 1 bytes and the line end takes at most three more, so a window of more than
// line_size + 2 bytes is never read at its end. It only reads the window. *length is the line's
// length.
inline int16_t CutLine(char* line, int line_size, const char* window, int n, LineEnd line_end,
                       int* length) {
    // The text ends at a stop byte or after line_size - 1 window bytes, in both modes, so that
    // both modes end every line at the same byte and the report (which reads verbatim) lists the
    // very lines that were compared.
    const int most = std::min(line_size - 1, n);
    if (S_FLAG == 0) return CutCompressed(line, window, most, n, line_end, length);
    const int k = CopyText(line, window, most, line_end);
    line[k] = '\0';
    *length = k;
    return ConsumedWith(window, k, n);
}

// What CutLine consumes, found without cutting the line: the text ends at the same byte in both
// modes.
int16_t LineBytes(int line_size, const char* window, int n, LineEnd line_end) {
    return ConsumedWith(window, TextLength(window, std::min(line_size - 1, n), line_end), n);
}

}  // namespace

FileTraits TraitsOf(int16_t file) {
    for (const auto& [h, t] : g_open_traits)
        if (h == file) return t;
    return FileTraits{};
}

void BeginFileTraits() {
    g_named_traits.clear();
    g_named_versions.clear();
    g_open_versions.clear();
    g_boxes_before_run = win::MessageBoxesShown();
    g_retries_before_run = win::MessageBoxesRetried();
    g_keep_traits = true;
}

void EndFileTraits() {
    g_named_traits.clear();
    g_named_versions.clear();
    g_open_versions.clear();
    g_keep_traits = false;
}

bool RunHadTrouble() { return win::MessageBoxesShown() != g_boxes_before_run; }

bool RunTroubleMended() {
    return win::MessageBoxesShown() - g_boxes_before_run ==
           win::MessageBoxesRetried() - g_retries_before_run;
}

bool InputUnchanged(int16_t file, const char* name) {
    win::FileIdentity now;
    for (const auto& [h, version] : g_open_versions) {
        if (h != file) continue;
        if (!win::IdentifyFile(file, &now) || now == version) return true;
        ShowChanged(name);
        return false;
    }
    return true;
}

void SetLineEnd(LineEnd line_end) { g_line_end = line_end; }
LineEnd CurrentLineEnd() { return g_line_end; }

void* AllocBlock(uint32_t size) {
    for (;;) {
        void* block =
            win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_SHARE | win::GMEM_ZEROINIT, size);
        if (block != nullptr) return block;
        if (!AskRetry(qimtext::kOutOfMemory, qimtext::kMemoryCaption)) return nullptr;
    }
}

void ShowTableTooLarge() {
    win::MessageBox(win::GetActiveWindow(), qimtext::kTableTooLarge, nullptr,
                    win::MB_OK | win::MB_ICONSTOP);
}

void ShowTableTooLarge(const char* name, int limit) {
    char reason[win::kFormatLimit];
    win::wsprintf(reason, qimtext::kTooManyLines, name, limit + 1, limit);
    const std::string text = std::string(qimtext::kTableTooLarge) + "\n" + reason;
    win::MessageBox(win::GetActiveWindow(), text.c_str(), nullptr, win::MB_OK | win::MB_ICONSTOP);
}

std::string ReasonLine(unsigned code) {
    if (const char* text = qimtext::ReasonText(code)) return text;
    std::string system = win::SystemErrorText(static_cast<win::WORD>(code));
    if (!system.empty()) return system;
    char number[64];
    win::wsprintf(number, qimtext::kErrorNumber, code);
    return number;
}

int16_t FileExists(const char* name) {
    // The name is searched as it stands, whatever its length: no copy into a buffer of our own.
    if (name == nullptr) return -1;
    win::ffblk found;
    return win::findfirst(name, &found, win::FA_NORMAL) == 0 ? 0 : -1;
}

namespace {

// Opens name in the given style, asking Retry/Cancel while a retry may help: HFILE_ERROR after
// Cancel, or at once with its own message when no more files can be opened. format_of gives the
// Retry/Cancel text for the platform's error code.
win::HFILE OpenAsking(const char* name, win::UINT style, const char* caption,
                      const char* (*format_of)(win::WORD code)) {
    PromptsOffScope prompts;
    for (;;) {
        win::OFSTRUCT of;
        win::HFILE file = (style & win::OF_CREATE) ? win::CreateResult(name, &of)
                                                   : win::OpenFile(name, &of, style);
        if (file != win::HFILE_ERROR) return file;
        if (of.nErrCode == win::DOSERR_TOO_MANY_OPEN_FILES) {
            ShowFileMessage(qimtext::kTooManyOpenFiles, name, caption, win::MB_OK);
            return win::HFILE_ERROR;
        }
        // A file in use says why in its first line.
        const win::WORD reason = (of.nErrCode & 0x20) ? 0 : win::FileErrorOf(name, of.nErrCode);
        if (!AskRetry(format_of(of.nErrCode), name, caption, reason)) return win::HFILE_ERROR;
    }
}

// Sharing and lock violations (codes with bit 0x20) are told apart from other refusals.
const char* OpenFailure(win::WORD code) {
    return (code & 0x20) ? qimtext::kInUse : qimtext::kCannotOpen;
}
const char* CreateFailure(win::WORD) { return qimtext::kCannotCreate; }

}  // namespace

int16_t OpenInputFile(const char* name, int16_t mode) {
    if (FileExists(name) != 0) {
        ShowFileMessage(qimtext::kNotFound, name, qimtext::kOpenCaption, win::MB_OK,
                        win::FileErrorOf(name, 0));
        return -1;
    }
    win::HFILE file =
        OpenAsking(name, static_cast<win::UINT>(mode), qimtext::kOpenCaption, OpenFailure);
    if (file == win::HFILE_ERROR) return -1;
    if (!SameVersion(name, file)) {
        win::_lclose(file);
        ShowChanged(name);
        return -1;
    }
    if (win::filelength(file) == 0 && !CurrentRunSettings().empty_files_have_no_lines) {
        win::_lclose(file);
        return -1;
    }
    RecordTraits(name, file);
    return static_cast<int16_t>(file);
}

int16_t CreateResultFile(const char* name) {
    win::HFILE file =
        OpenAsking(name, win::OF_CREATE | win::OF_WRITE, qimtext::kCreateCaption, CreateFailure);
    return file == win::HFILE_ERROR ? -1 : static_cast<int16_t>(file);
}

bool CloseResultFile(int16_t file, bool keep, const char* name) {
    win::WORD code = 0;
    if (win::CloseResult(file, keep, &code) == 0 || !keep) return true;
    ShowFileMessage(qimtext::kCannotCreate, name, qimtext::kCreateCaption, win::MB_OK, code);
    return false;
}

int16_t ReadAt(int16_t file, char* buffer, int16_t count, int32_t offset, const char* name) {
    PromptsOffScope prompts;
    for (;;) {
        if (offset != -1) win::_llseek(file, offset, win::SEEK_ORIGIN_BEGIN);
        win::UINT got = win::_lread(file, buffer, static_cast<win::UINT>(count));
        if (got != static_cast<win::UINT>(win::HFILE_ERROR)) return static_cast<int16_t>(got);
        if (!AskRetry(qimtext::kCannotRead, name, qimtext::kReadCaption, win::LastReadError()))
            return -1;
    }
}

int16_t WriteAt(int16_t file, const char* data, int16_t count, int32_t offset, const char* name) {
    PromptsOffScope prompts;
    // A short write has stored part of the record already; a retry must start where the record
    // began, or the stored part would stand twice in the file.
    int32_t start = offset;
    // Asked where the file stands, it stands there already: the first write needs no positioning.
    bool positioned = false;
    if (start == -1) {
        start = win::_llseek(file, 0, win::SEEK_ORIGIN_CURRENT);
        positioned = true;
    }
    for (;;) {
        if (start != -1 && !positioned) win::_llseek(file, start, win::SEEK_ORIGIN_BEGIN);
        positioned = false;
        win::UINT written = win::_lwrite(file, data, static_cast<win::UINT>(count));
        if (written == static_cast<win::UINT>(count)) return 0;
        if (!AskRetry(qimtext::kCannotWrite, name, qimtext::kWriteCaption, win::LastWriteError())) {
            // A record stored in part at the end of the file is cut off again, so that the file
            // ends with the last whole record.
            bool some = written != static_cast<win::UINT>(win::HFILE_ERROR) && written > 0;
            if (some && start != -1 &&
                win::filelength(file) <= start + static_cast<long>(written)) {
                win::chsize(file, start);
                win::_llseek(file, start, win::SEEK_ORIGIN_BEGIN);
            }
            return -1;
        }
    }
}

int32_t WriteRecords(int16_t file, const char* data, const int32_t* ends, int32_t count) {
    if (count <= 0) return 0;
    PromptsOffScope prompts;
    const long start = win::_llseek(file, 0, win::SEEK_ORIGIN_CURRENT);
    const long total = ends[count - 1];
    long written = win::_hwrite(file, data, total);
    if (written == total) return count;
    written = std::max(written, 0L);
    const auto whole = static_cast<int32_t>(std::upper_bound(ends, ends + count, written) - ends);
    const long kept = whole > 0 ? ends[whole - 1] : 0;
    if (written > kept && start != -1) {
        // The record the disk took only part of goes again from its beginning; at the end of the
        // file its part is cut off first, so that a cancelled retry leaves whole records only.
        if (win::filelength(file) <= start + written) win::chsize(file, start + kept);
        win::_llseek(file, start + kept, win::SEEK_ORIGIN_BEGIN);
    }
    return whole;
}

int16_t ExtractLine(char* line, int16_t line_size, char* window, int16_t count) {
    if (count <= 0) return 0;
    window[count] = '\0';
    int length = 0;
    return CutLine(line, line_size, window, count, g_line_end, &length);
}

LineReader::LineReader(int16_t file, const char* name, int16_t line_size, char* window)
    : file_(file),
      name_(name),
      line_size_(line_size),
      line_end_(TraitsOf(file).line_end),
      window_(window) {}

// The bytes of the line at offset, and their number: 0 at the end of the file, -1 after a
// cancelled read.
inline LineReader::Bytes LineReader::Read(int32_t offset) {
    // Behind the view, and at offsets before it or negative ones, the difference is far too large.
    const uint32_t at = static_cast<uint32_t>(offset) - view_start_;
    if (at < whole_windows_) return Bytes{view_ + at, kReadWindow};
    if (at >= last_windows_ && at <= view_size_)
        return Bytes{view_ + at, static_cast<int>(view_size_ - at)};
    return ReadAgain(offset);
}

// Read's way where the bytes are not in view: the file's next piece in memory, or a read into the
// read window. A line of a whole window is cut in view only where it ends before the window does,
// which has no NUL behind it there.
LineReader::Bytes LineReader::ReadAgain(int32_t offset) {
    win::UINT got = 0;
    view_ = win::ReadInPlace(file_, offset, static_cast<win::UINT>(kReadWindow), &got);
    whole_windows_ = 0;
    last_windows_ = UINT32_MAX;
    if (view_ != nullptr) {
        view_start_ = static_cast<uint32_t>(offset);
        view_size_ = got;
        const uint32_t window = static_cast<uint32_t>(kReadWindow);
        if (got >= window && line_size_ + 2 < kReadWindow) whole_windows_ = got - window + 1;
        if (got < window) last_windows_ = 0;
        if (whole_windows_ > 0) return Bytes{view_, kReadWindow};
        if (last_windows_ == 0) return Bytes{view_, static_cast<int>(got)};
        view_ = nullptr;  // the read below may fill the file's piece in memory afresh
    }
    if (before_asking_ != nullptr && !before_asking_()) return Bytes{window_, -1};
    const int16_t read = ReadAt(file_, window_, kReadWindow, offset, name_);
    if (read > 0) window_[read] = '\0';
    return Bytes{window_, read};
}

bool LineReader::Next(char* line, int32_t* offset, int16_t* length) {
    const Bytes read = Read(*offset);
    if (read.count <= 0) return false;
    int cut = 0;
    *offset += CutLine(line, line_size_, read.at, read.count, line_end_, &cut);
    if (length != nullptr) *length = static_cast<int16_t>(cut);
    return true;
}

int16_t LineReader::Count(int16_t most) {
    int16_t count = 0;
    int32_t offset = 0;
    for (; count < most; ++count) {
        const Bytes read = Read(offset);
        if (read.count <= 0) break;
        offset += LineBytes(line_size_, read.at, read.count, line_end_);
    }
    return count;
}

bool ReadNextLine(int16_t file, const char* name, int16_t line_size, char* window, char* line,
                  int32_t* offset) {
    return LineReader(file, name, line_size, window).Next(line, offset);
}
