// The console window's title names the pair whose listing it shows last, so that runs piled up
// in it can be told apart.
#include <cstring>
#include <string>

#include "qimw.h"

void TitleConsoleAfter(const char* old_name, const char* new_name) {
    // '/' is never the second byte of a double-byte character, so the last one ends the folder.
    auto base = [](const char* name) {
        const char* slash = std::strrchr(name, '/');
        return slash ? slash + 1 : name;
    };
    std::string title = std::string("QIM - ") + base(old_name) + " : " + base(new_name);
    win::SetConsoleTitle(title.c_str());
}
