// qimw: reads its command line, installs the desktop backend and the resources, runs the entry
// point, and keeps the console window on the screen after the dialog has ended until the user
// closes it. Help and version need no display; without one the program says so and ends.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qimw.h"
#include "qimw_resources.h"
#include "qimw_start.h"
#include "win/qt_backend.h"

int main(int argc, char** argv) {
    qimw::StartRequest request;
    std::ostringstream problem;
    if (auto status = qimw::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                             request, std::cout, problem)) {
        std::cerr << problem.str();
        // Started from a file manager, the program has no terminal: say it on the screen too.
        if (*status != 0 && !win::qt::QtBackend::MissingDisplay()) {
            win::qt::QtBackend backend(argc, argv);
            win::ScopedBackend scope(&backend);
            qimw::ShowCommandLineProblem(problem.str());
        }
        return *status;
    }
    if (auto missing = win::qt::QtBackend::MissingDisplay()) {
        std::cerr << "qimw: " << *missing << "\n";
        return 1;
    }
    win::qt::QtBackend backend(argc, argv);
    // The instance handle only has to be distinct.
    return qimw::RunOnDesktop(backend, reinterpret_cast<win::HINSTANCE>(1), std::move(request));
}
