// The Qt backend's inside, shared by its source files.
#pragma once

#include <QApplication>
#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console_window.h"
#include "win/qt_backend.h"
#include "win/win.h"

class QFileDialog;
class QPainter;

namespace win::qt {

// Notification codes the controls send besides BN_CLICKED.
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD EN_CHANGE = 0x0300;

// A text of the layer's name form as shown (U+FFFD for bytes that are not UTF-8), and the name
// form of a text typed or chosen.
QString FromName(std::string_view text);
std::string ToName(const QString& text);
// Copies text into buf of max bytes, NUL included.
UINT CopyOut(const std::string& text, LPSTR buf, int max);
QIcon IconOf(const IconResource& icon);
QPixmap PixmapOf(const IconResource& icon);
// Sizes a file chooser so that its detail view shows names, sizes and dates uncut, and puts it
// over the middle of owner (or of the screen): every chooser of the program opens so.
void ArrangeFileDialog(QFileDialog& dialog, QWidget* owner);

// What a handle to a device context stands for: a painter while a widget paints, or only the
// background mode while a control's colours are asked for.
struct DeviceContext {
    QPainter* painter = nullptr;
    int bk_mode = OPAQUE;
};

struct Dialog;

struct Control {
    Dialog* dialog = nullptr;
    int id = 0;
    ControlKind kind = ControlKind::StaticText;
    DWORD style = 0;
    HWND handle = nullptr;
    QPointer<QWidget> widget;
    // The bytes last set, given back as they are while the shown text is unchanged.
    std::string raw;
    QString shown;
    // Typing stops at this many bytes; 0 = no limit.
    int limit = 0;
    QString committed;  // the field's text before the edit being checked
};

struct Dialog {
    HWND handle = nullptr;
    DLGPROC proc = nullptr;
    QPointer<QWidget> widget;
    std::vector<std::unique_ptr<Control>> controls;
    QEventLoop loop;
    bool ended = false;
    INT_PTR result = 0;
    int programmatic = 0;  // >0 while the backend itself changes controls
    INT_PTR Send(UINT msg, WPARAM wparam, LPARAM lparam) {
        return proc(handle, msg, wparam, lparam);
    }
    Control* Find(int id);
    Control* Find(HWND wnd);
};

struct QtBackend::Impl {
    explicit Impl(QtBackend& self) : backend(self) {}
    QtBackend& backend;
    std::unique_ptr<QApplication> own_app;
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<QObject> filter;

    // Window handles: small numbers, so that a control's handle fits a low word.
    struct Window {
        QPointer<QWidget> widget;
        Dialog* dialog = nullptr;
        Control* control = nullptr;
    };
    std::map<std::uintptr_t, Window> windows;
    std::unordered_map<const QWidget*, std::uintptr_t> by_widget;
    std::uintptr_t next_handle = 0x1000;
    HWND Register(QWidget* widget, Dialog* dialog, Control* control);
    void Unregister(HWND wnd);
    const Window* Find(HWND wnd) const;
    // The registered widget that is widget or holds it.
    const Window* Owning(const QWidget* widget) const;

    std::vector<Dialog*> dialogs;  // running dialogs, innermost last
    Dialog* DialogOf(HWND wnd);
    Dialog* DialogOfWindow(const QWidget* window);
    void Command(Dialog& d, int id, WORD code, HWND from);
    void NextControl(Dialog& d, WPARAM wparam, LPARAM lparam);
    void ApplyColours(Dialog& d);
    void AskColour(const std::function<INT_PTR(UINT, WPARAM, LPARAM)>& proc, HWND from, UINT type,
                   QWidget* target);
    void EraseBackground(const std::function<INT_PTR(UINT, WPARAM, LPARAM)>& proc, HWND wnd,
                         QWidget* widget, QPainter& painter);
    bool FilterEvent(QObject* object, QEvent* event);

    std::set<DeviceContext*> live_dcs;
    DeviceContext* Dc(HDC dc) const;

    QFont dialog_font;
    int base_x = 8;
    int base_y = 16;
    int X(int units) const { return (units * base_x + 2) / 4; }
    int Y(int units) const { return (units * base_y + 4) / 8; }

    std::unique_ptr<ConsoleWindow> console;
    bool console_open = false;
    bool console_placed = false;
    void ConsoleClosed();

    bool wait_cursor = false;
    HCURSOR cursor = nullptr;

    BOOL RunFileDialog(OPENFILENAME* ofn, bool save);
    void HookFileDialog(QFileDialog& dialog, HWND handle, OPENFILENAME* ofn,
                        std::function<void(QPainter&)>& erase);
};

// The QColor of a stock brush, or nullopt for no brush (or the null brush).
std::optional<QColor> BrushColour(std::uintptr_t brush);

}  // namespace win::qt
