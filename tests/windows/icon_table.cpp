// The icon table, handed to a translation unit that includes the system's own headers.
#include "icon_table.h"

#include "qimw_resources.h"

IconTable QimwIconTable() {
    const win::IconResource& icon = qimw::kQimwIcon;
    return {icon.width, icon.height, icon.palette, icon.pixels};
}
