// qimw.exe: reads its command line, installs the desktop backend and the resources, runs the entry
// point, and keeps the console window on the screen after the dialog has ended until the user
// closes it.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qimw.h"
#include "qimw_resources.h"
#include "qimw_start.h"
#include "win/command_line.h"
#include "win/windows_backend.h"

int main(int argc, char** argv) {
    qimw::StartRequest request;
    std::ostringstream answer, problem;
    win::HINSTANCE instance = nullptr;  // the program's own module
    if (auto status = qimw::ParseCommandLine(win::CommandLineArguments(argc, argv), request, answer,
                                             problem)) {
        std::cout << answer.str();
        std::cerr << problem.str();
        // A program of the desktop has no console to say it on: it says it in a box. The help
        // and the version need none where standard output is read (a script, a redirection).
        if (*status != 0 || !win::windows::StandardOutputIsRead()) {
            win::windows::WindowsBackend backend(instance);
            win::ScopedBackend scope(&backend);
            if (*status != 0)
                qimw::ShowCommandLineProblem(problem.str());
            else
                qimw::ShowCommandLineAnswer(answer.str());
        }
        return *status;
    }
    win::windows::WindowsBackend backend(instance);
    return qimw::RunOnDesktop(backend, instance, std::move(request));
}
