// Files, opened, read and written with the user asked about every failure: Retry tries the very
// operation again (a read or write from where it began), Cancel hands the caller a failure value.
// Critical-error prompts are off during each operation and back on before it returns.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine.h"
#include "engine_files.h"
#include "engine_run.h"
#include "file_boxes.h"
#include "file_traits.h"
#include "messages.h"
#include "win/win.h"

using fileboxes::AskRetry;
using fileboxes::ShowFileMessage;

namespace {

// Critical-error prompts are off while one of these lives, so that a failure comes back as an
// error code, and back on when it ends, whichever way the file operation ends.
class PromptsOffScope {
  public:
    PromptsOffScope() { win::SetErrorMode(win::SEM_FAILCRITICALERRORS); }
    ~PromptsOffScope() { win::SetErrorMode(0); }
    PromptsOffScope(const PromptsOffScope&) = delete;
    PromptsOffScope& operator=(const PromptsOffScope&) = delete;
};

}  // namespace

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

int16_t OpenInputFile(Run& run, const char* name, int16_t mode) {
    if (FileExists(name) != 0) {
        ShowFileMessage(qimtext::kNotFound, name, qimtext::kOpenCaption, win::MB_OK,
                        win::FileErrorOf(name, 0));
        return -1;
    }
    win::HFILE file =
        OpenAsking(name, static_cast<win::UINT>(mode), qimtext::kOpenCaption, OpenFailure);
    if (file == win::HFILE_ERROR) return -1;
    if (!filetraits::SameVersion(run.files, name, file)) {
        win::_lclose(file);
        filetraits::ShowChanged(name);
        return -1;
    }
    if (win::filelength(file) == 0 && !CurrentRunSettings().empty_files_have_no_lines) {
        win::_lclose(file);
        return -1;
    }
    filetraits::RecordTraits(run.files, name, file);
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
