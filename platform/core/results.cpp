// Result files on the host, made as the shell's "> NAME" makes them.
//
// The listing is written beside the earlier file, nameless where the host allows (O_TMPFILE, then
// linkat), so that nothing is left behind however the program ends; where it does not, a named
// temporary is taken away by the signals that end a run. Files with other links, folders the
// user may not write in, FIFOs and devices are written in place.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "file_table.h"
#include "host_env.h"
#include "host_io.h"
#include "win/diag.h"
#include "win/win.h"

namespace win {

using namespace host;

namespace {

// The signals that end a run from outside. While a named temporary stands, each of them takes it
// away before it ends the program; and none of them comes between the steps that give a result
// its name.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndingSignalCount = 4;

// The named temporary standing, for the handler: a fixed buffer, all that a handler may use.
char g_named_temporary[PATH_MAX];
struct sigaction g_previous_actions[kEndingSignalCount];
bool g_handlers_installed = false;
bool g_unnamed_refused = false;  // diag::RefuseUnnamedTemporaries

extern "C" void RemoveNamedTemporary(int sig) {
    if (g_named_temporary[0] != '\0') ::unlink(g_named_temporary);
    for (int i = 0; i < kEndingSignalCount; ++i) {
        if (kEndingSignals[i] == sig) ::sigaction(sig, &g_previous_actions[i], nullptr);
    }
    ::raise(sig);  // delivered as the program would have had it, once the handler returns
}

// Blocks the ending signals for its life: what it guards is done whole or not at all.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kEndingSignals) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// Notes the named temporary for the handler (signals held by the caller).
void StandNamed(const std::string& name) {
    std::strncpy(g_named_temporary, name.c_str(), sizeof g_named_temporary - 1);
    if (g_handlers_installed) return;
    for (int i = 0; i < kEndingSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = RemoveNamedTemporary;
        sigemptyset(&action.sa_mask);
        ::sigaction(kEndingSignals[i], &action, &g_previous_actions[i]);
        // A signal the program ignores stays ignored.
        if (g_previous_actions[i].sa_handler == SIG_IGN)
            ::sigaction(kEndingSignals[i], &g_previous_actions[i], nullptr);
    }
    g_handlers_installed = true;
}

void ForgetNamed() {
    g_named_temporary[0] = '\0';
    if (!g_handlers_installed) return;
    for (int i = 0; i < kEndingSignalCount; ++i)
        ::sigaction(kEndingSignals[i], &g_previous_actions[i], nullptr);
    g_handlers_installed = false;
}

// The name a symbolic link leads to, through every link on the way; the name itself otherwise.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char to[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), to, sizeof to - 1);
        if (n <= 0) return path;
        std::string next(to, static_cast<std::size_t>(n));
        if (next.front() != '/') {
            std::string folder(FolderOf(path));
            if (!folder.empty()) next = folder + "/" + next;
        }
        path = std::move(next);
    }
    return path;  // a loop of links: the open says so
}

std::string FolderForTemporaries(const std::string& target) {
    std::string folder(FolderOf(target));
    return folder.empty() ? std::string(1, '.') : folder;
}

// An unnamed file is given a name through /proc.
bool ProcNamesFiles() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::string TemporaryName(const std::string& folder) {
    static unsigned counter = 0;
    const unsigned salt = static_cast<unsigned>(::getpid()) * 2654435761u ^
                          static_cast<unsigned>(::time(nullptr)) ^ (++counter * 40503u);
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "/.qim-%08x", salt);
    return folder + leaf;
}

// Gives a new file what the file it replaces has: owner and group where the user may set them,
// then the permission bits (setting the owner clears some of them).
void TakeOver(int fd, const struct stat* earlier) {
    if (earlier == nullptr) return;
    if (::fchown(fd, earlier->st_uid, earlier->st_gid) != 0) {
        [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), earlier->st_gid);
    }
    ::fchmod(fd, earlier->st_mode & 07777);
}

// A file for the listing in the target's folder, nameless where the host allows: -1 with errno
// when the folder takes none. *named is the name of a named one.
int MakeTemporary(const std::string& target, const struct stat* earlier, std::string* named) {
    const std::string folder = FolderForTemporaries(target);
    named->clear();
    if (!g_unnamed_refused && ProcNamesFiles()) {
        int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            TakeOver(fd, earlier);
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(folder);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            StandNamed(name);
            *named = std::move(name);
            TakeOver(fd, earlier);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the listing of f its name: 0, or the host's error.
int Publish(OpenedFile* f) {
    SignalsHeld held;
    if (f->placing == Placing::kNamed) {
        int err = ::rename(f->named.c_str(), f->target.c_str()) == 0 ? 0 : errno;
        if (err == 0) ForgetNamed();
        return err;
    }
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, f->target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
    // The earlier file is replaced in one step: the listing gets a name of its own first.
    const std::string folder = FolderForTemporaries(f->target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(folder);
        if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (::rename(name.c_str(), f->target.c_str()) == 0) return 0;
        const int err = errno;
        ::unlink(name.c_str());
        return err;
    }
    return EEXIST;
}

HFILE AddResult(int fd, const struct stat& st, Placing placing, const std::string& target,
                std::string named) {
    HFILE h = AddHandle(fd, st, OF_CREATE | OF_WRITE);
    OpenedFile* f = Lookup(h);
    f->placing = placing;
    f->target = target;
    f->named = std::move(named);
    if (placing == Placing::kInPlace && S_ISREG(st.st_mode)) f->logical_end = 0;
    return h;
}

}  // namespace

HFILE host::CreateReplacement(const std::string& path, int* error) {
    const std::string target = FollowLinks(path);
    struct stat st;
    std::string named;
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A FIFO without a reader: the listing waits for one, as the shell's would.
    if (fd < 0 && errno == ENXIO) fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        if (::fstat(fd, &st) != 0) {
            *error = errno;
            ::close(fd);
            return HFILE_ERROR;
        }
        int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            const int temporary = MakeTemporary(target, &st, &named);
            if (temporary >= 0) {
                ::close(fd);
                struct stat made;
                ::fstat(temporary, &made);
                const Placing placing = named.empty() ? Placing::kUnnamed : Placing::kNamed;
                return AddResult(temporary, made, placing, target, std::move(named));
            }
        }
        // Written in place: other links, a folder the user may not write in, a FIFO, a device.
        return AddResult(fd, st, Placing::kInPlace, target, std::string());
    }
    if (errno == ENOENT) fd = MakeTemporary(target, nullptr, &named);
    if (fd < 0) {
        *error = errno;
        return HFILE_ERROR;
    }
    ::fstat(fd, &st);
    const Placing placing = named.empty() ? Placing::kUnnamed : Placing::kNamed;
    return AddResult(fd, st, placing, target, std::move(named));
}

WORD host::FailureOf(int err, const std::string& path) {
    g_last_errno = err;
    return DosErrorFromErrno(err, path);
}

int host::DescriptorOf(HFILE h) {
    OpenedFile* f = Lookup(h);
    return f ? f->fd : -1;
}

void host::WrittenThrough(HFILE h, std::int64_t length) {
    OpenedFile* f = Lookup(h);
    if (f == nullptr || f->logical_end < 0) return;
    f->logical_end = std::max(f->logical_end, length);
    f->written_into = f->written_into || length > 0;
}

HFILE host::SystemEnv::CreateResult(LPCSTR name, OFSTRUCT* of) {
    if (!StartOpen(of, name)) return Fail(of, DOSERR_FILE_NOT_FOUND);
    // The name is the host's own bytes, whatever they are.
    const std::string path(name);
    if (g_open_count >= kMaxHandles) return Fail(of, DOSERR_TOO_MANY_OPEN_FILES);
    int error = 0;
    const HFILE h = host::CreateReplacement(path, &error);
    return h == HFILE_ERROR ? Fail(of, HostFailure(error, path)) : h;
}

HFILE CloseResult(HFILE h, bool keep, WORD* code) {
    const int i = h - kFirstHandle;
    OpenedFile* f = Lookup(h);
    if (f == nullptr) return HFILE_ERROR;
    const bool written = (f->wbuf.empty() || Flush(f)) && !f->write_error;
    int err = keep && !written ? EIO : 0;
    // A regular file written in place is cut to the listing; one that was not written is left
    // as it was.
    if (f->logical_end >= 0 && (keep || f->written_into)) {
        int r;
        do r = ::ftruncate(f->fd, f->logical_end);
        while (r != 0 && errno == EINTR);
        if (r != 0 && err == 0 && keep) err = errno;
    }
    ReleaseReservation(f);
    f->cache.Release();
    keep = keep && err == 0;
    if (keep && f->placing == Placing::kUnnamed) err = Publish(f);
    if (::close(f->fd) != 0 && keep && err == 0) err = errno;
    if (keep && err == 0 && f->placing == Placing::kNamed) err = Publish(f);
    if (f->placing == Placing::kNamed && (!keep || err != 0)) {
        SignalsHeld held;
        ::unlink(f->named.c_str());
        ForgetNamed();
    }
    const std::string target = f->target;
    g_files[i].reset();
    --g_open_count;
    if (err == 0) return 0;
    g_last_errno = err;
    if (code) *code = DosErrorFromErrno(err, target);
    return HFILE_ERROR;
}

void diag::RefuseUnnamedTemporaries(bool refuse) { g_unnamed_refused = refuse; }

}  // namespace win
