// The backup option's old name.
#include "engine.h"
#include "win/win.h"

std::string BackupName(std::string_view new_name) {
    // A name without a last part (none at all, or a folder) has no backup.
    std::string_view last = win::NameOf(new_name);
    if (last.empty()) return std::string(new_name);
    // '.' is never the second byte of a double-byte character, so a byte search finds only real
    // ones.
    std::size_t dot = new_name.find('.', new_name.size() - last.size());
    std::string old_name(new_name.substr(0, dot));
    old_name += ".BAK";
    return old_name;
}
