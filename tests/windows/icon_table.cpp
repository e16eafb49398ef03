// The icon as the program draws it, handed to a translation unit that includes the system's own
// headers.
#include "icon_table.h"

#include <map>

#include "qimw_resources.h"

IconTable QimwIconTable(int side) {
    static std::map<int, qimw::IconImage> drawn;
    auto it = drawn.find(side);
    if (it == drawn.end()) it = drawn.emplace(side, qimw::DrawQimwIcon(side)).first;
    return {side, side, qimw::kQimwIcon.palette, it->second.pixels.data()};
}

std::vector<int> QimwIconSizes() {
    return {std::begin(qimw::kWindowsIconSizes), std::end(qimw::kWindowsIconSizes)};
}
