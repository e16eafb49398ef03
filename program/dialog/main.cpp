// qimw: installs the desktop backend and the resources, runs the entry point, and keeps the
// console window on the screen after the dialog has ended until the user closes it.
#include "qimw.h"
#include "qimw_resources.h"
#include "win/qt_backend.h"

int main(int argc, char** argv) {
    win::qt::QtBackend backend(argc, argv);
    win::SetBackend(&backend);
    qimw::RegisterResources();
    backend.SetApplicationIcon(qimw::kQimwIcon);
    // The instance handle only has to be distinct; the command line is not used.
    char no_arguments[] = "";
    int result =
        WinMain(reinterpret_cast<win::HINSTANCE>(1), nullptr, no_arguments, win::SW_SHOWNORMAL);
    backend.RunWhileConsoleOpen();
    win::SetBackend(nullptr);
    return result;
}
