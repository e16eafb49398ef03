// Files on the host.
//
// Handles index a table of the layer's own (file_table.h). Reads of a file that can be positioned
// go through its read cache (read_cache.h), which reads with pread. Result files are made in
// results.cpp.
//
// A write must be reported as failed by the very call that made it, so that the caller can retry
// that record. The only failure a write into the page cache reports at once is a full disk (or
// quota); errors of the device come later, at write-back, whatever we do. So writes to an ordinary
// file are collected in a buffer, but only into disk space reserved beforehand (fallocate): a call
// whose bytes do not fit the reservation reserves more, and when the disk cannot give it, the
// buffer is written out and that call writes straight through and reports the shortfall itself.
// The part of the reservation behind the end of the file is given back when the file is closed;
// on ext4 that costs as much as writing a listing, so a caller that collects its bytes itself
// writes them with _hwrite, which reserves exactly what it writes and leaves nothing to give back.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_table.h"
#include "host_env.h"
#include "host_io.h"
#include "read_cache.h"
#include "win/diag.h"
#include "win/env.h"
#include "win/text.h"
#include "win/win.h"

namespace win {

using namespace host;
namespace host {

constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr std::int64_t kReserveStep = 256 * 1024;

// Writes the collected bytes to the file. False when the file refused them (only a device error
// can, the space having been reserved).
bool Flush(OpenedFile* f) {
    if (host::WriteAll(f->fd, f->wbuf.data(), f->wbuf.size(), f->wbuf_start) < f->wbuf.size())
        f->write_error = true;
    f->wbuf.clear();
    return !f->write_error;
}

// Makes sure the disk has room for the bytes up to end; false when it has not (or the file system
// cannot reserve), and then the caller writes straight through.
bool Reserve(OpenedFile* f, std::int64_t end) {
    if (end <= f->reserved_end) return true;
    if (!f->may_reserve) return false;
    std::int64_t from = std::max(f->reserved_end, f->wbuf_start);
    for (std::int64_t want : {std::max(end, from + kReserveStep), end}) {
        f->reservation_top = std::max(f->reservation_top, want);
        int err = host::ReserveSpace(f->fd, from, want - from);
        if (err == 0) {
            f->reserved_end = want;
            return true;
        }
        if (err != ENOSPC && err != EDQUOT) {
            f->may_reserve = false;  // this file system cannot reserve: write straight through
            return false;
        }
    }
    return false;
}

// Reserves room for the bytes of [from, end) and none behind them. The writer does not depend on
// it: a write that goes straight through finds out by itself how much fits. But a file written
// into reserved space is laid out in one piece, and ext4 need not allocate its blocks when it is
// closed or renamed.
void ReserveExactly(OpenedFile* f, std::int64_t from, std::int64_t end) {
    from = std::max(from, f->reserved_end);
    if (end <= from || !f->may_reserve) return;
    f->reservation_top = std::max(f->reservation_top, end);
    int err = host::ReserveSpace(f->fd, from, end - from);
    if (err == 0) {
        f->reserved_end = end;
    } else if (err != ENOSPC && err != EDQUOT) {
        f->may_reserve = false;
    }
}

// Gives back the reserved space behind the end of the file: setting the length it already has
// frees the blocks beyond it (a hole punched there would not, on ext4).
void ReleaseReservation(OpenedFile* f) {
    if (f->reservation_top == 0) return;
    struct stat st;
    if (::fstat(f->fd, &st) == 0 && f->reservation_top > st.st_size) {
        while (::ftruncate(f->fd, st.st_size) != 0 && errno == EINTR) {
        }
    }
    f->reserved_end = 0;
    f->reservation_top = 0;
}

std::vector<std::unique_ptr<OpenedFile>> g_files;
int g_open_count = 0;
UINT g_error_mode = 0;

OpenedFile* Lookup(HFILE h) {
    int i = h - kFirstHandle;
    if (i < 0 || i >= static_cast<int>(g_files.size())) return nullptr;
    return g_files[i].get();
}

WORD DosErrorFromErrno(int err, const std::string& path) {
    switch (err) {
        case ENOENT: {
            // A missing folder on the way is a missing path, a missing last name a missing file.
            std::string folder(FolderOf(path));
            struct stat st;
            if (!folder.empty() && ::stat(folder.c_str(), &st) != 0) return DOSERR_PATH_NOT_FOUND;
            return DOSERR_FILE_NOT_FOUND;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DOSERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return DOSERR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR:
            return DOSERR_ACCESS_DENIED;
        case EROFS:
            return DOSERR_WRITE_PROTECT;
        case ETXTBSY:
        case EBUSY:
            return DOSERR_SHARING_VIOLATION;
        case EWOULDBLOCK:
            return DOSERR_LOCK_VIOLATION;
        case ENOSPC:
        case EDQUOT:
            return DOSERR_DISK_FULL;
        case EEXIST:
            return DOSERR_FILE_EXISTS;
        case EINVAL:
        case EILSEQ:
            return DOSERR_INVALID_NAME;
        case ENXIO:
        case ENODEV:
            return DOSERR_NOT_READY;
        default:
            return DOSERR_GENERAL_FAILURE;
    }
}

// The host's error behind the last failure that OpenFile or CreateResult reported, for its text.
int g_last_errno = 0;
int g_host_errno = 0;  // of the host failure that Fail is about to report

HFILE Fail(OFSTRUCT* of, WORD code) {
    if (of) of->nErrCode = code;
    g_last_errno = g_host_errno;  // none for a failure of the layer's own
    g_host_errno = 0;
    return HFILE_ERROR;
}

// A failure of the host: its code, the error kept for its text.
WORD HostFailure(int err, const std::string& path) {
    g_host_errno = err;
    return DosErrorFromErrno(err, path);
}

// The null device reads as a file without lines.
bool IsNullDevice(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

}  // namespace host

int host::ReserveSpace(int fd, std::int64_t offset, std::int64_t length) {
    if (!CurrentEnv().DiskGivesRoom(length)) return ENOSPC;
    int r;
    do r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

std::size_t host::WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n;
        if (offset >= 0) {
            n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<std::int64_t>(done));
        } else {
            n = ::write(fd, bytes + done, size - done);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

int g_write_errno = 0;
int g_read_errno = 0;

// The host's open flags for an OpenFile style.
int OpenFlags(UINT style) {
    int flags = O_CLOEXEC;
    if (style & OF_CREATE) return flags | O_RDWR | O_CREAT | O_TRUNC;
    switch (style & 3) {
        case OF_WRITE:
            flags |= O_WRONLY;
            break;
        case OF_READWRITE:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
    }
    // A FIFO or a device must not block the program in open.
    return flags | O_NONBLOCK;
}

// Opens path on the host for style: 0 with fd and st filled in, or the DOS error code.
WORD OpenOnHost(const std::string& path, UINT style, int& fd, struct stat& st) {
    bool create = (style & OF_CREATE) != 0;
    fd = ::open(path.c_str(), OpenFlags(style), 0666);
    if (fd < 0 && create && errno == EACCES) {
        // An existing file we may write but not read: create it for writing alone.
        fd = ::open(path.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    if (fd < 0) return HostFailure(errno, path);
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return HostFailure(err, path);
    }
    if (!create) {
        // Only ordinary files are read: a folder, a FIFO or a device has no lines to compare.
        // The null device has none either, and reads as an empty file.
        if (!S_ISREG(st.st_mode) && !IsNullDevice(st)) {
            ::close(fd);
            return DOSERR_ACCESS_DENIED;
        }
        int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return 0;
}

}  // namespace

HFILE host::AddHandle(int fd, const struct stat& st, UINT style) {
    auto file = std::make_unique<OpenedFile>();
    file->fd = fd;
    const bool null = IsNullDevice(st);
    file->seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || null;
    file->may_reserve = S_ISREG(st.st_mode) && ((style & OF_CREATE) || (style & 3) != OF_READ);
    file->read_only =
        (S_ISREG(st.st_mode) || null) && !(style & OF_CREATE) && (style & 3) == OF_READ;
    std::size_t slot = 0;
    while (slot < g_files.size() && g_files[slot]) ++slot;
    if (slot == g_files.size()) g_files.emplace_back();
    g_files[slot] = std::move(file);
    ++g_open_count;
    return static_cast<HFILE>(slot) + kFirstHandle;
}

bool host::StartOpen(OFSTRUCT* of, LPCSTR name) {
    if (of) {
        std::memset(of, 0, sizeof *of);
        of->cBytes = static_cast<BYTE>(sizeof *of);
    }
    if (name == nullptr || *name == '\0') return false;
    if (of) std::strncpy(of->szPathName, name, OFS_MAXPATHNAME - 1);
    return true;
}

HFILE host::SystemEnv::OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
    if (!StartOpen(of, name)) return Fail(of, DOSERR_FILE_NOT_FOUND);
    // The name is the host's own bytes, whatever they are.
    const std::string path(name);

    struct stat st;
    if (style & OF_EXIST) {
        if (::stat(path.c_str(), &st) != 0) return Fail(of, HostFailure(errno, path));
        return 1;
    }
    if (g_open_count >= kMaxHandles) return Fail(of, DOSERR_TOO_MANY_OPEN_FILES);
    int fd = -1;
    if (WORD code = OpenOnHost(path, style, fd, st)) return Fail(of, code);
    return AddHandle(fd, st, style);
}

LONG _llseek(HFILE h, LONG offset, int origin) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr || !f->seekable) return -1;
    std::int64_t base = 0;
    if (origin == SEEK_ORIGIN_CURRENT) {
        base = f->pos;
    } else if (origin == SEEK_ORIGIN_END) {
        struct stat st;
        if (::fstat(f->fd, &st) != 0) return -1;
        base = f->logical_end >= 0 ? f->logical_end : st.st_size;
    } else if (origin != SEEK_ORIGIN_BEGIN) {
        return -1;
    }
    std::int64_t target = base + offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    f->pos = target;
    return static_cast<LONG>(target);
}

UINT host::SystemEnv::Read(HFILE h, void* buf, UINT count) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr) return static_cast<UINT>(HFILE_ERROR);
    if (count == 0) return 0;
    char* out = static_cast<char*>(buf);
    if (!f->wbuf.empty()) Flush(f);

    if (!f->seekable) {
        ssize_t n;
        do n = ::read(f->fd, out, count);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            g_read_errno = errno;
            return static_cast<UINT>(HFILE_ERROR);
        }
        f->pos += n;
        return static_cast<UINT>(n);
    }

    int error = 0;
    const long done = f->cache.Read(h, &f->pos, out, count, &error);
    if (done < 0) {
        g_read_errno = error;
        return static_cast<UINT>(HFILE_ERROR);
    }
    return static_cast<UINT>(done);
}

long host::SystemEnv::ReadAt(HFILE h, void* buf, UINT count, std::int64_t offset, int* error) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr) {
        *error = EBADF;
        return -1;
    }
    ssize_t n;
    do n = ::pread(f->fd, buf, count, offset);
    while (n < 0 && errno == EINTR);
    if (n < 0) *error = errno;
    return n < 0 ? -1 : static_cast<long>(n);
}

int ReadFaultError() { return EIO; }

bool host::SystemEnv::ReadsInPlace(HFILE h) {
    OpenedFile* f = Lookup(h);
    return f != nullptr && f->read_only;
}

const char* host::SystemEnv::ReadInPlace(HFILE h, LONG offset, UINT count, UINT* got) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr || !f->read_only) return nullptr;
    return f->cache.InPlace(h, offset, count, got, &f->pos);
}

namespace {

// How much of count bytes the disk takes, asked once the way of writing them is known, so that a
// disk an Env makes full is full for the write that finds no room reserved.
UINT WriteLimit(HFILE h, UINT count) { return std::min(CurrentEnv().DiskTakes(h, count), count); }

// What was cached may be overwritten now (a file opened for reading alone refuses the write, but
// is read afresh all the same).
void ForgetCache(OpenedFile* f) { f->cache.Forget(); }

// Writes straight to the file at its position: the bytes written, or HFILE_ERROR when none were.
UINT WriteThrough(HFILE h, OpenedFile* f, const char* in, UINT count) {
    UINT allowed = WriteLimit(h, count);
    UINT done = static_cast<UINT>(host::WriteAll(f->fd, in, allowed, f->seekable ? f->pos : -1));
    if (done < allowed) {
        g_write_errno = errno;
    } else if (allowed < count) {
        g_write_errno = ENOSPC;
    }
    f->pos += done;
    if (f->logical_end >= 0) {
        f->logical_end = std::max(f->logical_end, f->pos);
        f->written_into = true;
    }
    if (done == 0 && count > 0 && allowed == count) return static_cast<UINT>(HFILE_ERROR);
    return done;
}

}  // namespace

UINT _lwrite(HFILE h, const void* buf, UINT count) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr) return static_cast<UINT>(HFILE_ERROR);
    ForgetCache(f);
    const char* in = static_cast<const char*>(buf);

    if (f->seekable && f->may_reserve) {
        // Bytes that continue the collected ones join them; others first write those out.
        if (!f->wbuf.empty() && f->pos != f->wbuf_start + static_cast<std::int64_t>(f->wbuf.size()))
            Flush(f);
        if (f->wbuf.empty()) f->wbuf_start = f->pos;
        if (Reserve(f, f->pos + count)) {
            UINT allowed = WriteLimit(h, count);
            if (allowed < count) g_write_errno = ENOSPC;
            f->wbuf.append(in, allowed);
            f->pos += allowed;
            if (f->logical_end >= 0) {
                f->logical_end = std::max(f->logical_end, f->pos);
                f->written_into = true;
            }
            if (f->wbuf.size() >= kWriteBuffer) Flush(f);
            return allowed;
        }
        Flush(f);
    }
    return WriteThrough(h, f, in, count);
}

long _hwrite(HFILE h, const void* buf, long count) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr || count < 0 || static_cast<unsigned long>(count) >= UINT(HFILE_ERROR))
        return HFILE_ERROR;
    ForgetCache(f);
    if (!f->wbuf.empty()) Flush(f);
    if (f->seekable) ReserveExactly(f, f->pos, f->pos + count);
    UINT done = WriteThrough(h, f, static_cast<const char*>(buf), static_cast<UINT>(count));
    return done == static_cast<UINT>(HFILE_ERROR) ? HFILE_ERROR : static_cast<long>(done);
}

HFILE _lclose(HFILE h) {
    int i = h - kFirstHandle;
    OpenedFile* f = Lookup(h);
    if (f == nullptr) return HFILE_ERROR;
    if (f->placing != Placing::kNone) return CloseResult(h, true, nullptr);
    bool written = f->wbuf.empty() || Flush(f);
    ReleaseReservation(f);
    f->cache.Release();
    int r = ::close(f->fd);
    if (!written || f->write_error) r = -1;
    g_files[i].reset();
    --g_open_count;
    return r == 0 ? 0 : HFILE_ERROR;
}

long filelength(HFILE h) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr) return -1;
    if (!f->wbuf.empty()) Flush(f);
    if (f->logical_end >= 0) return static_cast<long>(f->logical_end);
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

int chsize(HFILE h, long size) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr || size < 0) return -1;
    if (!f->wbuf.empty()) Flush(f);
    ForgetCache(f);
    if (f->logical_end >= 0) {
        // In place, the earlier bytes stay until the file is kept.
        f->logical_end = size;
        return 0;
    }
    int r;
    do r = ::ftruncate(f->fd, size);
    while (r != 0 && errno == EINTR);
    if (r != 0) return -1;
    // Cutting the file gives back every block behind its new end, reserved ones too.
    f->reserved_end = std::min<std::int64_t>(f->reserved_end, size);
    f->reservation_top = std::min<std::int64_t>(f->reservation_top, size);
    return 0;
}

UINT host::SystemEnv::SetErrorMode(UINT mode) {
    UINT previous = g_error_mode;
    g_error_mode = mode;
    return previous;
}

int findfirst(LPCSTR pattern, ffblk* found, int /*attrib*/) {
    if (pattern == nullptr || *pattern == '\0') return -1;
    const std::string path(pattern);
    auto fill = [&](const std::string& name, const struct stat& st) {
        if (found) {
            found->ff_attrib = 0;
            found->ff_fsize = static_cast<long>(st.st_size);
            std::strncpy(found->ff_name, name.c_str(), sizeof found->ff_name - 1);
            found->ff_name[sizeof found->ff_name - 1] = '\0';
        }
    };
    struct stat st;
    // A file of the very name is found first: '*', '?' and '[' are ordinary bytes of a Linux name,
    // and such a name need not match itself as a pattern.
    const bool exact = ::stat(path.c_str(), &st) == 0;
    if (exact && (S_ISREG(st.st_mode) || IsNullDevice(st))) {
        fill(std::string(NameOf(path)), st);
        return 0;
    }
    if (path.find_first_of("*?") == std::string::npos) return -1;
    std::string dir(FolderOf(path));
    if (dir.empty()) dir = ".";
    std::string mask(NameOf(path));
    if (dir.find_first_of("*?") != std::string::npos)
        return -1;                  // wildcards name files, not folders
    if (mask == "*.*") mask = "*";  // every name, with a dot or not
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return -1;
    int result = -1;
    while (dirent* e = ::readdir(d)) {
        if (::fnmatch(mask.c_str(), e->d_name, FNM_PERIOD) != 0) continue;
        std::string full = dir + "/" + e->d_name;
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            fill(e->d_name, st);
            result = 0;
            break;
        }
    }
    ::closedir(d);
    return result;
}

bool ExamineTextFile(HFILE h, TextFileFacts* facts) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr || !f->seekable || facts == nullptr) return false;
    if (!f->wbuf.empty()) Flush(f);
    return f->cache.Examine(h, facts);
}

WORD FileErrorOf(LPCSTR name, WORD code) {
    if (name == nullptr || *name == '\0') return code;
    const std::string path(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (code != 0) return code;
        g_last_errno = errno;
        return DosErrorFromErrno(errno, path);
    }
    if (S_ISDIR(st.st_mode)) return DOSERR_IS_FOLDER;
    if (!S_ISREG(st.st_mode) && !IsNullDevice(st)) return DOSERR_NOT_A_FILE;
    return code;
}

std::string SystemErrorText(WORD code) {
    // Only the error behind that very code has a text here.
    if (g_last_errno == 0 || DosErrorFromErrno(g_last_errno, std::string()) != code)
        return std::string();
    return std::strerror(g_last_errno);
}

bool IdentifyFile(HFILE h, FileIdentity* identity) {
    OpenedFile* f = Lookup(h);
    struct stat st;
    if (f == nullptr || identity == nullptr || ::fstat(f->fd, &st) != 0) return false;
    *identity = FileIdentity{};
    identity->volume = static_cast<std::uint64_t>(st.st_dev);
    identity->index = static_cast<std::uint64_t>(st.st_ino);
    if (IsNullDevice(st)) return true;
    identity->size = static_cast<std::int64_t>(st.st_size);
    identity->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                         static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return true;
}

WORD host::SystemEnv::LastReadError() {
    g_last_errno = g_read_errno;
    return g_read_errno == EIO ? DOSERR_READ_FAULT : DosErrorFromErrno(g_read_errno, std::string());
}

WORD LastWriteError() {
    g_last_errno = g_write_errno;
    return DosErrorFromErrno(g_write_errno, std::string());
}

int diag::OpenFileCount() { return g_open_count; }
UINT diag::CurrentErrorMode() { return g_error_mode; }

}  // namespace win
