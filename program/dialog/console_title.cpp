// The console window's title names the pair whose listing it shows last, so that runs piled up
// in it can be told apart.
#include <string>

#include "qimw.h"

void TitleConsoleAfter(const char* old_name, const char* new_name) {
    std::string title = "QIM - ";
    title += win::NameOf(old_name);
    title += " : ";
    title += win::NameOf(new_name);
    win::SetConsoleTitle(title.c_str());
}
