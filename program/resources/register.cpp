// The program's resource table.
#include "qimw_resources.h"

namespace qimw {

void RegisterResources() {
    win::RegisterDialogTemplate(win::MAKEINTRESOURCE(1), &kDialog1);
    win::RegisterIcon("QIMWICON", &kQimwIcon);
}

}  // namespace qimw
