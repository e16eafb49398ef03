// The backup option's old name.
#include "engine.h"

std::string BackupName(std::string_view new_name) {
    // A name without a last part (none at all, or a folder) has no backup.
    if (new_name.empty() || new_name.back() == '/') return std::string(new_name);
    // Neither '/' nor '.' is ever the second byte of a double-byte character, so a byte search
    // finds only real ones.
    std::size_t slash = new_name.rfind('/');
    std::size_t leaf = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = new_name.find('.', leaf);
    std::string old_name(new_name.substr(0, dot));
    old_name += ".BAK";
    return old_name;
}
