// Renders the main dialog and the console window with a listing to PNG files: the dialog as it
// opens, the old file's chooser, then the dialog after a run of OLD against NEW with the console
// option, and the console window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "qimw.h"
#include "qimw_resources.h"
#include "win/qt_backend.h"

namespace {

bool Save(QWidget* widget, const QString& file) {
    if (widget == nullptr || !widget->grab().save(file, "PNG")) {
        std::fprintf(stderr, "cannot render %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTDIR OLD NEW\n", argv[0]);
        return 2;
    }
    win::qt::QtBackend backend(argc, argv);
    win::ScopedBackend installed(&backend);
    qimw::RegisterResources();
    win::RegisterProfileFolder("qimw");
    backend.SetApplicationIcon(qimw::kQimwIcon);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString old_name = QString::fromLocal8Bit(argv[2]);
    const QString new_name = QString::fromLocal8Bit(argv[3]);
    int failures = 0;

    QTimer::singleShot(500, [&] {
        win::HWND dlg = backend.GetActiveWindow();
        QWidget* dialog = backend.WidgetOf(dlg);
        auto item = [&](int id) { return backend.WidgetOf(win::GetDlgItem(dlg, id)); };
        if (!Save(dialog, out + QStringLiteral("/dialog.png"))) ++failures;
        // The old file's chooser, started from the old field's name, then cancelled.
        QTimer::singleShot(800, [&] {
            QWidget* chooser = QApplication::activeModalWidget();
            if (!Save(chooser, out + QStringLiteral("/chooser.png"))) ++failures;
            if (chooser) chooser->close();
        });
        static_cast<QPushButton*>(item(qimw::IDC_BROWSEOLD))->click();
        static_cast<QComboBox*>(item(qimw::IDC_OLDNAME))->lineEdit()->setText(old_name);
        static_cast<QComboBox*>(item(qimw::IDC_NEWNAME))->lineEdit()->setText(new_name);
        // The console option on, whatever the saved settings left it at.
        auto* console_box = static_cast<QCheckBox*>(item(qimw::IDC_CONSOLE));
        if (!console_box->isChecked()) console_box->click();
        static_cast<QCheckBox*>(item(qimw::IDC_DIFFONLY))->click();
        static_cast<QPushButton*>(item(qimw::IDC_EXECUTE))->click();
        QTimer::singleShot(500, [&, dialog, dlg] {
            if (!Save(dialog, out + QStringLiteral("/dialog-after-run.png"))) ++failures;
            QWidget* console = backend.ConsoleWidget();
            if (!Save(console, out + QStringLiteral("/console.png"))) ++failures;
            // Closed while the dialog runs, the console only hides; Exit then ends the program.
            if (console) console->close();
            win::EndDialog(dlg, win::IDCANCEL);
        });
    });
    WinMain(reinterpret_cast<win::HINSTANCE>(1), nullptr, nullptr, win::SW_SHOWNORMAL);
    backend.RunWhileConsoleOpen();
    return failures == 0 ? 0 : 1;
}
