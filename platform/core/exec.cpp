// Starting programs without a shell.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "win/backend.h"

namespace win {

// The program runs as a grandchild, so that it is never left a zombie of ours; a pipe closed on
// exec tells whether the exec itself worked.
UINT SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return 2;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return 0;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return 0;
    }
    if (child == 0) {
        ::close(pipefd[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int err = errno;
            (void)!::write(pipefd[1], &err, sizeof err);
            ::_exit(1);
        }
        if (grandchild > 0) ::_exit(0);
        ::execvp(args[0], args.data());
        int err = errno;
        (void)!::write(pipefd[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(pipefd[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do n = ::read(pipefd[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n > 0) {
        switch (err) {
            case ENOENT:
                return 2;
            case ENOTDIR:
                return 3;
            case EACCES:
            case EPERM:
                return 5;
            default:
                return 11;
        }
    }
    return 33;
}

}  // namespace win
