// Stands in for an editor: writes its arguments, each followed by a NUL, to the file that
// QIMTEST_ARGS_FILE names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* name = std::getenv("QIMTEST_ARGS_FILE");
    if (name == nullptr) return 2;
    std::FILE* out = std::fopen(name, "wb");
    if (out == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
