// Standard output and standard error carry bytes as they are, as on every other host: the
// listing's line ends are the program's, not LF turned into CR LF by the run-time library.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const bool g_binary_stdio = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace
