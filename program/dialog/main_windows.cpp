// qimw.exe: reads its command line, installs the desktop backend and the resources, runs the entry
// point, and keeps the console window on the screen after the dialog has ended until the user
// closes it.
#include <iostream>
#include <string>
#include <vector>

#include "qimw.h"
#include "qimw_resources.h"
#include "qimw_start.h"
#include "win/windows_backend.h"

int main() {
    qimw::StartRequest request;
    if (auto status =
            qimw::ParseCommandLine(win::windows::CommandLineArguments(), request, std::cout, std::cerr)) {
        return *status;
    }
    win::HINSTANCE instance = nullptr;  // the program's own module
    win::windows::WindowsBackend backend(instance);
    win::SetBackend(&backend);
    qimw::RegisterResources();
    win::RegisterProfileFolder("qimw");
    backend.SetApplicationIcon(qimw::kQimwIcon);
    qimw::SetStartRequest(std::move(request));
    char no_arguments[] = "";
    int result = WinMain(instance, nullptr, no_arguments, win::SW_SHOWNORMAL);
    backend.RunWhileConsoleOpen();
    win::SetBackend(nullptr);
    return result;
}
