// The program's entry point.
#include "qimw.h"

// Null until WinMain stores its instance.
win::HINSTANCE hInst = nullptr;

int WinMain(win::HINSTANCE instance, win::HINSTANCE, win::LPSTR, int) {
    hInst = instance;
    win::DLGPROC proc = win::MakeProcInstance(SHEETBOX, instance);
    win::DialogBox(instance, win::MAKEINTRESOURCE(1), nullptr, proc);
    // DialogBox returns only after the dialog closes, so proc must last until here.
    win::FreeProcInstance(proc);
    return 0;
}
