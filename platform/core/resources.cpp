// The program's resource table: dialog templates and icons registered at start.
#include <map>
#include <string>

#include "win/dialog.h"
#include "win/text.h"

namespace win {
namespace {

// Turns a name or an integer id into one map key: 101 becomes "#101", the same key as the string
// "#101"; letters are lowered, so lookups ignore ASCII case.
std::string KeyOf(LPCSTR name) {
    if (name == nullptr) return {};
    // Tested before the pointer is read as text, since an id is no address.
    if (IS_INTRESOURCE(name)) {
        std::string key(1, '#');  // appended: g++ 12 -O3 warns falsely on "#" + string
        return key.append(std::to_string(reinterpret_cast<std::uintptr_t>(name)));
    }
    std::string key(name);
    for (char& c : key) c = AsciiLower(c);
    return key;
}

std::map<std::string, const DialogTemplate*>& Dialogs() {
    static std::map<std::string, const DialogTemplate*> m;
    return m;
}
std::map<std::string, const IconResource*>& Icons() {
    static std::map<std::string, const IconResource*> m;
    return m;
}

}  // namespace

// Keeps the pointer, not a copy, so the template must outlive its use; a second registration of a
// name replaces the first.
void RegisterDialogTemplate(LPCSTR name, const DialogTemplate* tmpl) {
    Dialogs()[KeyOf(name)] = tmpl;
}
const DialogTemplate* FindDialogTemplate(LPCSTR name) {
    auto it = Dialogs().find(KeyOf(name));
    return it == Dialogs().end() ? nullptr : it->second;
}
void RegisterIcon(LPCSTR name, const IconResource* icon) { Icons()[KeyOf(name)] = icon; }
const IconResource* FindIcon(LPCSTR name) {
    auto it = Icons().find(KeyOf(name));
    return it == Icons().end() ? nullptr : it->second;
}

}  // namespace win
