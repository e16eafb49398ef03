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

#include "host_env.h"
#include "read_cache.h"
#include "sys.h"
#include "win/diag.h"
#include "win/env.h"
#include "win/text.h"
#include "win/win.h"
#include "windows_text.h"

namespace win {
namespace {

std::set<HFILE> g_open_files;

// Files opened for reading alone are read through their read cache (read_cache.h). Such a
// handle's position is kept here; the system's file pointer is moved only to fill the window.
struct CachedFile {
    std::int64_t pos = 0;
    host::ReadCache cache;
};
std::map<HFILE, CachedFile> g_read_caches;
UINT g_error_mode = 0;

HFILE Fail(OFSTRUCT* of, WORD code) {
    if (of) of->nErrCode = code;
    return HFILE_ERROR;
}

WORD DosErrorOf(unsigned error) {
    // The system's codes below 0x100 are the DOS codes; the rest have no DOS name.
    return error != 0 && error < 0x100 ? static_cast<WORD>(error) : DOSERR_GENERAL_FAILURE;
}

// The system's own error code where it fits the field, for the reason and the system's text.
WORD SystemCode(unsigned error) {
    return error != 0 && error <= 0xFFFF ? static_cast<WORD>(error) : DOSERR_GENERAL_FAILURE;
}

// The null device, by either of its names: it reads as a file without lines and takes any write.
bool IsNullName(std::string_view name) {
    if (name == "/dev/null") return true;
    if (name.size() == 4 && name.back() == ':') name.remove_suffix(1);
    if (name.size() > 4 && (name.substr(0, 4) == "\\\\.\\" || name.substr(0, 4) == "//./"))
        name.remove_prefix(4);
    return name.size() == 3 && SameIgnoringAsciiCase(name, "NUL");
}
// Handles of the null device opened for reading: empty files.
std::set<HFILE> g_null_files;

// Results written beside the earlier file: the temporary and the name it takes when kept.
struct Replacement {
    std::wstring temporary;
    std::wstring target;
};
std::map<HFILE, Replacement> g_replacements;
std::set<HFILE> g_results;
unsigned g_write_error = 0;
unsigned g_read_error = 0;

}  // namespace

HFILE host::SystemEnv::OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
    OFSTRUCT scratch;
    OFSTRUCT* ofs = of ? of : &scratch;
    std::memset(ofs, 0, sizeof *ofs);
    ofs->cBytes = static_cast<BYTE>(sizeof *ofs);
    if (name == nullptr || *name == '\0') return Fail(of, DOSERR_FILE_NOT_FOUND);
    // The null device by its device name, which the system's OpenFile would look for as a file.
    const bool null = IsNullName(name);
    if (null) name = "\\\\.\\NUL";

    std::wstring wide = Utf8ToWide(name);
    if (wide.empty()) return Fail(of, DOSERR_INVALID_NAME);  // not UTF-8
    std::string_view spelt(name);
    HFILE h;
    if (IsAscii(spelt) && spelt.size() < OFS_MAXPATHNAME && !null) {
        h = winsys::OpenFileA(name, ofs, style);
        if (h == HFILE_ERROR) return HFILE_ERROR;  // nErrCode as the system set it
    } else {
        unsigned error = 0;
        h = winsys::OpenFileW(wide, style, &error);
        if (h == HFILE_ERROR) return Fail(ofs, DosErrorOf(error));
        std::strncpy(ofs->szPathName, name, OFS_MAXPATHNAME - 1);
    }
    if (style & OF_EXIST) return h;  // the file is closed again
    if (null && !(style & OF_CREATE) && (style & 3) == OF_READ) {
        g_open_files.insert(h);
        g_null_files.insert(h);
        return h;
    }
    // Only files on a disk are read: a device such as CON would wait for input.
    if (!(style & OF_CREATE) && winsys::FileLength(h) < 0) {
        winsys::LClose(h);
        return Fail(ofs, DOSERR_ACCESS_DENIED);
    }
    g_open_files.insert(h);
    if ((style & 3) == OF_READ && !(style & OF_CREATE)) g_read_caches.try_emplace(h);
    return h;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    if (g_null_files.count(file)) return origin == SEEK_ORIGIN_CURRENT || offset < 0 ? 0 : offset;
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
    const std::int64_t target = std::int64_t{base} + offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    cached->second.pos = target;
    return static_cast<LONG>(target);
}

UINT host::SystemEnv::Read(HFILE file, void* buf, UINT count) {
    if (g_null_files.count(file)) return 0;
    auto cached = g_read_caches.find(file);
    if (cached == g_read_caches.end()) {
        const UINT n = winsys::LRead(file, buf, count);
        if (n == static_cast<UINT>(HFILE_ERROR)) g_read_error = winsys::LastError();
        return n;
    }
    int error = 0;
    const long done = cached->second.cache.Read(file, &cached->second.pos, static_cast<char*>(buf),
                                                count, &error);
    if (done < 0) {
        g_read_error = static_cast<unsigned>(error);
        return static_cast<UINT>(HFILE_ERROR);
    }
    return static_cast<UINT>(done);
}

long host::SystemEnv::ReadAt(HFILE file, void* buf, UINT count, std::int64_t offset, int* error) {
    const long at = static_cast<long>(offset);
    const UINT n = at == offset && winsys::LSeek(file, at, SEEK_ORIGIN_BEGIN) == at
                       ? winsys::LRead(file, buf, count)
                       : static_cast<UINT>(HFILE_ERROR);
    if (n == static_cast<UINT>(HFILE_ERROR)) {
        *error = static_cast<int>(winsys::LastError());
        return -1;
    }
    return static_cast<long>(n);
}

int ReadFaultError() { return DOSERR_READ_FAULT; }

UINT _lwrite(HFILE file, const void* buf, UINT count) {
    // The system reserves no disk space ahead of a write; the Env's disk is asked for room for
    // every write instead, so that a disk a test makes full is full here too (through DiskTakes).
    CurrentEnv().DiskGivesRoom(count);
    UINT allowed = CurrentEnv().DiskTakes(file, count);
    if (allowed > count) allowed = count;
    // The system's _lwrite of no bytes cuts the file at its position; nothing to write is no cut.
    if (allowed == 0) return 0;
    const UINT done = winsys::LWrite(file, buf, allowed);
    if (done == static_cast<UINT>(HFILE_ERROR) || done < allowed) {
        g_write_error = winsys::LastError();
    } else if (allowed < count) {
        g_write_error = DOSERR_HANDLE_DISK_FULL;
    }
    return done;
}

// The system writes every call straight through: a huge write is only a large one here.
long _hwrite(HFILE file, const void* buf, long count) {
    if (count < 0) return HFILE_ERROR;
    UINT done = _lwrite(file, buf, static_cast<UINT>(count));
    return done == static_cast<UINT>(HFILE_ERROR) ? HFILE_ERROR : static_cast<long>(done);
}

HFILE _lclose(HFILE file) {
    if (g_results.count(file)) return CloseResult(file, true, nullptr);
    HFILE r = winsys::LClose(file);
    if (r == 0) {
        g_open_files.erase(file);
        auto cached = g_read_caches.find(file);
        if (cached != g_read_caches.end()) {
            cached->second.cache.Release();
            g_read_caches.erase(cached);
        }
        g_null_files.erase(file);
    }
    return r;
}

long filelength(HFILE file) { return g_null_files.count(file) ? 0 : winsys::FileLength(file); }

int chsize(HFILE file, long size) {
    if (size < 0) return -1;
    return winsys::SetLength(file, size) ? 0 : -1;
}

UINT host::SystemEnv::SetErrorMode(UINT mode) {
    winsys::SetErrorMode(mode);
    UINT previous = g_error_mode;
    g_error_mode = mode;
    return previous;
}

int findfirst(LPCSTR pattern, ffblk* found, int /*attrib*/) {
    if (pattern == nullptr || *pattern == '\0') return -1;
    if (IsNullName(pattern)) {
        if (found) {
            *found = ffblk{};
            std::strncpy(found->ff_name, "NUL", sizeof found->ff_name - 1);
        }
        return 0;
    }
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

// The programs on Windows read through the window and write the listing line by line: the way
// their interruption and its timing were made and tested for (see tests/cli/interrupt_tests.cpp).
// The cache could hand its bytes out in place here too (ReadCache::InPlace).
bool host::SystemEnv::ReadsInPlace(HFILE) { return false; }

const char* host::SystemEnv::ReadInPlace(HFILE, LONG, UINT, UINT*) { return nullptr; }

bool ExamineTextFile(HFILE file, TextFileFacts* facts) {
    if (facts == nullptr || g_open_files.count(file) == 0) return false;
    if (g_null_files.count(file)) {
        *facts = TextFileFacts{};
        return true;
    }
    auto cached = g_read_caches.find(file);
    return cached != g_read_caches.end() && cached->second.cache.Examine(file, facts);
}

HFILE host::SystemEnv::CreateResult(LPCSTR name, OFSTRUCT* of) {
    OFSTRUCT scratch;
    OFSTRUCT* ofs = of ? of : &scratch;
    std::memset(ofs, 0, sizeof *ofs);
    ofs->cBytes = static_cast<BYTE>(sizeof *ofs);
    if (name == nullptr || *name == '\0') return Fail(of, DOSERR_FILE_NOT_FOUND);
    const std::wstring target = Utf8ToWide(name);
    if (target.empty()) return Fail(of, DOSERR_INVALID_NAME);  // not UTF-8
    const unsigned attributes = IsNullName(name) ? 0 : winsys::Attributes(target);
    const bool exists = attributes != winsys::kNoAttributes;
    // Refused before anything is written: a folder, a read-only file, one the user may not write.
    if (exists && (attributes & winsys::kFolderAttribute)) return Fail(of, DOSERR_ACCESS_DENIED);
    if (exists && (attributes & winsys::kReadOnlyAttribute)) return Fail(of, DOSERR_WRITE_PROTECT);
    if (IsNullName(name)) {
        // The null device takes the listing in place, and keeps none of it.
        HFILE h = OpenFile(name, of, OF_WRITE);
        if (h != HFILE_ERROR) g_results.insert(h);
        return h;
    }
    if (exists) {
        unsigned error = 0;
        HFILE probe = winsys::OpenFileW(target, OF_WRITE, &error);
        if (probe == HFILE_ERROR) return Fail(of, DosErrorOf(error));
        winsys::LClose(probe);
    }
    // The listing goes beside the earlier file, which it replaces when it is kept.
    // The system removes it however the program ends, until it is kept; a folder the user may
    // not write in takes none, and the listing is written in place.
    std::wstring temporary;
    unsigned error = 0;
    if (HFILE h = winsys::CreateTemporaryBeside(target, &temporary, &error); h != HFILE_ERROR) {
        std::strncpy(ofs->szPathName, name, OFS_MAXPATHNAME - 1);
        g_open_files.insert(h);
        g_results.insert(h);
        g_replacements[h] = Replacement{temporary, target};
        return h;
    }
    HFILE h = OpenFile(name, of, OF_CREATE | OF_WRITE);
    if (h != HFILE_ERROR) g_results.insert(h);
    return h;
}

HFILE CloseResult(HFILE file, bool keep, WORD* code) {
    if (!g_results.count(file)) return HFILE_ERROR;
    g_results.erase(file);
    unsigned error = 0;
    auto replacement = g_replacements.find(file);
    const bool replaces = replacement != g_replacements.end();
    Replacement r;
    if (replaces) {
        r = replacement->second;
        g_replacements.erase(replacement);
        // Named while still open: closed unkept, it is gone.
        if (keep) error = winsys::KeepTemporary(file, r.temporary, r.target);
    }
    const unsigned closed = winsys::LClose(file) == 0 ? 0 : winsys::LastError();
    if (closed == 0) g_open_files.erase(file);
    if (error == 0) error = closed;
    if (replaces && (!keep || error != 0)) winsys::RemoveFile(r.temporary);
    if (!keep || error == 0) return 0;
    if (code) *code = SystemCode(error);
    g_write_error = error;
    return HFILE_ERROR;
}

WORD FileErrorOf(LPCSTR name, WORD code) {
    if (name == nullptr || *name == '\0' || IsNullName(name)) return code;
    const std::wstring wide = Utf8ToWide(name);
    const unsigned attributes = winsys::Attributes(wide);
    if (attributes == winsys::kNoAttributes) {
        if (code != 0) return code;
        // A missing folder on the way is a missing path, a missing last name a missing file.
        std::wstring folder = wide;
        const auto cut = folder.find_last_of(L"\\/");
        if (cut == std::wstring::npos || cut == 0) return DOSERR_FILE_NOT_FOUND;
        folder.resize(cut);
        return winsys::IsFolder(folder) || folder.back() == L':' ? DOSERR_FILE_NOT_FOUND
                                                                 : DOSERR_PATH_NOT_FOUND;
    }
    if (attributes & winsys::kFolderAttribute) return DOSERR_IS_FOLDER;
    if (!winsys::IsFile(wide)) return DOSERR_NOT_A_FILE;
    return code;
}

std::string SystemErrorText(WORD code) { return WideToUtf8(winsys::ErrorMessage(code)); }

WORD LastWriteError() { return SystemCode(g_write_error); }
WORD host::SystemEnv::LastReadError() { return SystemCode(g_read_error); }

bool IdentifyFile(HFILE file, FileIdentity* identity) {
    if (identity == nullptr || g_open_files.count(file) == 0) return false;
    *identity = FileIdentity{};
    if (g_null_files.count(file)) return true;
    return winsys::OpenFileIdentity(file, identity->volume, identity->index, identity->size,
                                    identity->modified);
}

// The system has no unnamed files: every replacement is named.
void diag::RefuseUnnamedTemporaries(bool) {}

int diag::OpenFileCount() { return static_cast<int>(g_open_files.size()); }
UINT diag::CurrentErrorMode() { return g_error_mode; }

}  // namespace win
