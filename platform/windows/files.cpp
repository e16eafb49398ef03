// Files through the system's own OpenFile, _lread, _lwrite, _llseek and _lclose.
//
// OpenFile takes its name in the system's ANSI code page and at most 127 bytes of it. A name that
// code page would misread (the program's names are UTF-8 whatever the system's code page is), or
// a longer one, is opened with CreateFileW on the same terms instead; its failure is given as the
// same DOS error code, which for the usual failures is the system's own error code.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "sys.h"
#include "win/backend.h"
#include "win/diag.h"
#include "win/text.h"
#include "win/win.h"
#include "windows_text.h"

namespace win {
namespace {

std::set<HFILE> g_open_files;

// Files opened for reading alone are read through a window of the file cached per handle: the
// engine reads every line by positioning and reading 255 bytes, most of which were read for the
// line before, and every call into the system costs far more than a copy. Such a handle's position
// is kept here; the system's file pointer is moved only to fill the window.
struct ReadCache {
    long pos = 0;
    long start = 0;
    std::string bytes;
};
constexpr std::size_t kReadWindow = 64 * 1024;
std::map<HFILE, ReadCache> g_read_caches;
UINT g_error_mode = 0;

HFILE Fail(OFSTRUCT* of, WORD code) {
    if (of) of->nErrCode = code;
    return HFILE_ERROR;
}

WORD DosErrorOf(unsigned error) {
    // The system's codes below 0x100 are the DOS codes; the rest have no DOS name.
    return error != 0 && error < 0x100 ? static_cast<WORD>(error) : DOSERR_GENERAL_FAILURE;
}

}  // namespace

HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
    OFSTRUCT scratch;
    OFSTRUCT* ofs = of ? of : &scratch;
    std::memset(ofs, 0, sizeof *ofs);
    ofs->cBytes = static_cast<BYTE>(sizeof *ofs);
    if (name == nullptr || *name == '\0') return Fail(of, DOSERR_FILE_NOT_FOUND);
    if (WORD code = CurrentBackend().OpenFault(name, style)) return Fail(of, code);

    std::wstring wide = Utf8ToWide(name);
    if (wide.empty()) return Fail(of, DOSERR_INVALID_NAME);  // not UTF-8
    std::string_view spelt(name);
    HFILE h;
    if (IsAscii(spelt) && spelt.size() < OFS_MAXPATHNAME) {
        h = winsys::OpenFileA(name, ofs, style);
        if (h == HFILE_ERROR) return HFILE_ERROR;  // nErrCode as the system set it
    } else {
        unsigned error = 0;
        h = winsys::OpenFileW(wide, style, &error);
        if (h == HFILE_ERROR) return Fail(ofs, DosErrorOf(error));
        std::strncpy(ofs->szPathName, name, OFS_MAXPATHNAME - 1);
    }
    if (style & OF_EXIST) return h;  // the file is closed again
    // Only files on a disk are read: a device such as CON would wait for input.
    if (!(style & OF_CREATE) && winsys::FileLength(h) < 0) {
        winsys::LClose(h);
        return Fail(ofs, DOSERR_ACCESS_DENIED);
    }
    g_open_files.insert(h);
    if ((style & 3) == OF_READ && !(style & OF_CREATE)) g_read_caches[h] = ReadCache{};
    return h;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    auto cached = g_read_caches.find(file);
    if (cached == g_read_caches.end())
        return static_cast<LONG>(winsys::LSeek(file, offset, origin));
    long base = 0;
    if (origin == SEEK_ORIGIN_CURRENT) {
        base = cached->second.pos;
    } else if (origin == SEEK_ORIGIN_END) {
        base = winsys::FileLength(file);
        if (base < 0) return -1;
    } else if (origin != SEEK_ORIGIN_BEGIN) {
        return -1;
    }
    long target = base + offset;
    if (target < 0) return -1;
    cached->second.pos = target;
    return static_cast<LONG>(target);
}

UINT _lread(HFILE file, void* buf, UINT count) {
    if (CurrentBackend().ReadFault(file)) return static_cast<UINT>(HFILE_ERROR);
    auto cached = g_read_caches.find(file);
    if (cached == g_read_caches.end()) return winsys::LRead(file, buf, count);
    ReadCache& c = cached->second;
    char* out = static_cast<char*>(buf);
    UINT done = 0;
    while (done < count) {
        if (c.pos >= c.start && c.pos < c.start + static_cast<long>(c.bytes.size())) {
            std::size_t off = static_cast<std::size_t>(c.pos - c.start);
            std::size_t take = std::min<std::size_t>(count - done, c.bytes.size() - off);
            std::memcpy(out + done, c.bytes.data() + off, take);
            done += static_cast<UINT>(take);
            c.pos += static_cast<long>(take);
            continue;
        }
        c.bytes.resize(kReadWindow);
        UINT n = winsys::LSeek(file, c.pos, SEEK_ORIGIN_BEGIN) == c.pos
                     ? winsys::LRead(file, c.bytes.data(), static_cast<UINT>(kReadWindow))
                     : static_cast<UINT>(HFILE_ERROR);
        if (n == static_cast<UINT>(HFILE_ERROR)) {
            c.bytes.clear();
            return done > 0 ? done : static_cast<UINT>(HFILE_ERROR);
        }
        c.bytes.resize(n);
        c.start = c.pos;
        if (n == 0) break;  // end of file
    }
    return done;
}

UINT _lwrite(HFILE file, const void* buf, UINT count) {
    // The system reserves no disk space ahead of a write; the reservation hook is asked for every
    // write instead, so that a disk a test makes full is full here too (through WriteLimit).
    CurrentBackend().ReservationFault(count);
    UINT allowed = CurrentBackend().WriteLimit(file, count);
    if (allowed > count) allowed = count;
    // The system's _lwrite of no bytes cuts the file at its position; nothing to write is no cut.
    if (allowed == 0) return 0;
    return winsys::LWrite(file, buf, allowed);
}

// The system writes every call straight through: a huge write is only a large one here.
long _hwrite(HFILE file, const void* buf, long count) {
    if (count < 0) return HFILE_ERROR;
    UINT done = _lwrite(file, buf, static_cast<UINT>(count));
    return done == static_cast<UINT>(HFILE_ERROR) ? HFILE_ERROR : static_cast<long>(done);
}

HFILE _lclose(HFILE file) {
    HFILE r = winsys::LClose(file);
    if (r == 0) {
        g_open_files.erase(file);
        g_read_caches.erase(file);
    }
    return r;
}

long filelength(HFILE file) { return winsys::FileLength(file); }

int chsize(HFILE file, long size) {
    if (size < 0) return -1;
    return winsys::SetLength(file, size) ? 0 : -1;
}

UINT SetErrorMode(UINT mode) {
    winsys::SetErrorMode(mode);
    UINT previous = g_error_mode;
    g_error_mode = mode;
    CurrentBackend().ErrorModeChanged(mode);
    return previous;
}

int findfirst(LPCSTR pattern, ffblk* found, int /*attrib*/) {
    if (pattern == nullptr || *pattern == '\0') return -1;
    std::wstring wide = Utf8ToWide(pattern);
    if (wide.empty()) return -1;
    std::wstring name;
    std::uint64_t size = 0;
    if (!winsys::FindOrdinaryFile(wide, name, size)) return -1;
    if (found) {
        found->ff_attrib = 0;
        found->ff_fsize = static_cast<long>(size);
        std::string spelt = WideToUtf8(name);
        std::strncpy(found->ff_name, spelt.c_str(), sizeof found->ff_name - 1);
        found->ff_name[sizeof found->ff_name - 1] = '\0';
    }
    return 0;
}

bool IsSameFile(LPCSTR a, LPCSTR b) {
    if (a == nullptr || b == nullptr) return false;
    return winsys::SameFile(Utf8ToWide(a), Utf8ToWide(b));
}

// The system's files are not held in memory here: the caller reads them with _llseek and _lread.
const char* ReadInPlace(HFILE, LONG, UINT, UINT*) { return nullptr; }

bool ExamineTextFile(HFILE file, TextFileFacts* facts) {
    if (facts == nullptr || g_open_files.count(file) == 0) return false;
    // The position of a cached handle is kept above and does not move here.
    long here = winsys::LSeek(file, 0, SEEK_ORIGIN_CURRENT);
    if (here < 0 || winsys::LSeek(file, 0, SEEK_ORIGIN_BEGIN) != 0) return false;
    *facts = TextFileFacts{};
    TextEncodingDetector detector;
    std::string block(64 * 1024, '\0');
    bool ok = true;
    for (;;) {
        UINT n = winsys::LRead(file, block.data(), static_cast<UINT>(block.size()));
        if (n == static_cast<UINT>(HFILE_ERROR)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        std::string_view bytes(block.data(), n);
        detector.Feed(bytes);
        // Nothing further can change what is known.
        if (detector.Settled()) break;
    }
    facts->encoding = detector.Result();
    // The file position stays where it was.
    if (winsys::LSeek(file, here, SEEK_ORIGIN_BEGIN) != here) ok = false;
    return ok;
}

int diag::OpenFileCount() { return static_cast<int>(g_open_files.size()); }
UINT diag::CurrentErrorMode() { return g_error_mode; }

}  // namespace win
