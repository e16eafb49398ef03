// The backup option's old name, and names given in double quotes.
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

std::string_view UnquotedName(std::string_view text) {
    std::string_view inner = text;
    while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
    if (inner.size() < 2 || inner.front() != '"' || inner.back() != '"') return text;
    return inner.substr(1, inner.size() - 2);
}
