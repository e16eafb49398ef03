// The Qt backend: handles, texts, message boxes, focus, cursor and the console window.
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console_window.h"
#include "internal.h"
#include "win/text.h"

namespace win::qt {

// ---- texts --------------------------------------------------------------------------------------

QString FromName(std::string_view text) { return QString::fromStdString(ShownName(text)); }

std::string ToName(const QString& text) { return text.toStdString(); }

UINT CopyOut(const std::string& text, LPSTR buf, int max) {
    if (buf == nullptr || max <= 0) return 0;
    // Bytes, as the host's names are: a text cut here is longer than the caller takes, and the
    // caller refuses it whole.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(max - 1));
    text.copy(buf, n);
    buf[n] = '\0';
    return static_cast<UINT>(n);
}

QPixmap PixmapOf(const IconResource& icon) {
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            std::uint8_t index = icon.pixels[y * icon.width + x];
            image.setPixel(x, y, index < 16 ? icon.palette[index] : 0u);
        }
    }
    return QPixmap::fromImage(image);
}

QIcon IconOf(const IconResource& icon) { return QIcon(PixmapOf(icon)); }

// ---- stock objects ------------------------------------------------------------------------------

namespace {
// Stock objects are small handles, so that the 32-bit result of a file dialog hook holds one.
constexpr std::uintptr_t kStockBase = 0x100;
}  // namespace

std::optional<QColor> BrushColour(std::uintptr_t brush) {
    switch (brush >= kStockBase ? static_cast<int>(brush - kStockBase) : -1) {
        case WHITE_BRUSH:
            return QColor(255, 255, 255);
        case LTGRAY_BRUSH:
            return QColor(192, 192, 192);
        case GRAY_BRUSH:
            return QColor(128, 128, 128);
        case DKGRAY_BRUSH:
            return QColor(64, 64, 64);
        case BLACK_BRUSH:
            return QColor(0, 0, 0);
        default:
            return std::nullopt;
    }
}

HGDIOBJ QtBackend::GetStockObject(int object) {
    if (object < WHITE_BRUSH || object > NULL_BRUSH) return nullptr;
    return reinterpret_cast<HGDIOBJ>(kStockBase + static_cast<std::uintptr_t>(object));
}

DeviceContext* QtBackend::Impl::Dc(HDC dc) const {
    auto* p = reinterpret_cast<DeviceContext*>(dc);
    return live_dcs.count(p) ? p : nullptr;
}

int QtBackend::FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    DeviceContext* context = impl_->Dc(dc);
    auto colour = BrushColour(reinterpret_cast<std::uintptr_t>(brush));
    if (context == nullptr || rect == nullptr || !colour) return 0;
    if (context->painter != nullptr) {
        context->painter->fillRect(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
            *colour);
    }
    return 1;
}

int QtBackend::SetBkMode(HDC dc, int mode) {
    DeviceContext* context = impl_->Dc(dc);
    if (context == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = context->bk_mode;
    context->bk_mode = mode;
    return previous;
}

// ---- handles ------------------------------------------------------------------------------------

HWND QtBackend::Impl::Register(QWidget* widget, Dialog* dialog, Control* control) {
    auto found = by_widget.find(widget);
    if (found != by_widget.end()) {
        Window& w = windows[found->second];
        if (dialog) w.dialog = dialog;
        if (control) w.control = control;
        return reinterpret_cast<HWND>(found->second);
    }
    while (windows.count(next_handle))
        next_handle = next_handle >= 0xFFFF ? 0x1000 : next_handle + 1;
    std::uintptr_t handle = next_handle;
    next_handle = next_handle >= 0xFFFF ? 0x1000 : next_handle + 1;
    windows[handle] = Window{widget, dialog, control};
    by_widget[widget] = handle;
    return reinterpret_cast<HWND>(handle);
}

void QtBackend::Impl::Unregister(HWND wnd) {
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(wnd));
    if (it == windows.end()) return;
    for (auto b = by_widget.begin(); b != by_widget.end(); ++b) {
        if (b->second == it->first) {
            by_widget.erase(b);
            break;
        }
    }
    windows.erase(it);
}

const QtBackend::Impl::Window* QtBackend::Impl::Find(HWND wnd) const {
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(wnd));
    return it == windows.end() || it->second.widget.isNull() ? nullptr : &it->second;
}

const QtBackend::Impl::Window* QtBackend::Impl::Owning(const QWidget* widget) const {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        auto it = by_widget.find(widget);
        if (it != by_widget.end()) return Find(reinterpret_cast<HWND>(it->second));
    }
    return nullptr;
}

QWidget* QtBackend::WidgetOf(HWND wnd) const {
    const auto* w = impl_->Find(wnd);
    return w ? w->widget.data() : nullptr;
}

HWND QtBackend::HandleOf(QWidget* widget) {
    if (widget == nullptr) return nullptr;
    auto found = impl_->by_widget.find(widget);
    if (found != impl_->by_widget.end()) return reinterpret_cast<HWND>(found->second);
    HWND handle = impl_->Register(widget, nullptr, nullptr);
    // The handle goes with the widget, unless it has been given up and reused since.
    QObject::connect(widget, &QObject::destroyed, impl_->filter.get(),
                     [impl = impl_.get(), handle, widget] {
                         auto it = impl->by_widget.find(widget);
                         if (it != impl->by_widget.end() &&
                             it->second == reinterpret_cast<std::uintptr_t>(handle))
                             impl->Unregister(handle);
                     });
    return handle;
}

QWidget* QtBackend::ConsoleWidget() const { return impl_->console.get(); }
int QtBackend::DialogUnitsToPixelsX(int x) const { return impl_->X(x); }
int QtBackend::DialogUnitsToPixelsY(int y) const { return impl_->Y(y); }

// ---- construction -------------------------------------------------------------------------------

namespace {

class EventFilter : public QObject {
  public:
    explicit EventFilter(QtBackend::Impl& impl) : impl_(impl) {}
    bool eventFilter(QObject* object, QEvent* event) override {
        return impl_.FilterEvent(object, event);
    }

  private:
    QtBackend::Impl& impl_;
};

}  // namespace

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string g_program;
std::vector<std::pair<QtMsgType, QString>> g_startup_messages;

// While the application starts, Qt's messages wait; a fatal one (no platform plugin could reach
// its window system) ends the program with one line instead of an abort.
void StartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        g_startup_messages.emplace_back(type, message);
        return;
    }
    std::string display = Environment("DISPLAY");
    std::fprintf(stderr, "%s: cannot open a window: the display %s cannot be reached\n",
                 g_program.c_str(), display.empty() ? "of the window system" : display.c_str());
    std::_Exit(1);
}

}  // namespace

std::optional<std::string> QtBackend::MissingDisplay() {
    if (QCoreApplication::instance() != nullptr) return std::nullopt;
    std::string platform = Environment("QT_QPA_PLATFORM");
    bool x11 = !Environment("DISPLAY").empty();
    bool wayland = !Environment("WAYLAND_DISPLAY").empty();
    if (platform.empty() && !x11 && !wayland)
        return "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    if (platform.rfind("xcb", 0) == 0 && !x11)
        return "cannot open a window: no display (DISPLAY is not set)";
    if (platform.rfind("wayland", 0) == 0 && !wayland)
        return "cannot open a window: no display (WAYLAND_DISPLAY is not set)";
    return std::nullopt;
}

QtBackend::QtBackend(int& argc, char** argv) : impl_(std::make_unique<Impl>(*this)) {
    if (QApplication::instance() == nullptr) {
        g_program = argc > 0 && argv[0] ? argv[0] : "qimw";
        g_program = g_program.substr(g_program.find_last_of('/') + 1);
        QtMessageHandler previous = qInstallMessageHandler(StartupMessage);
        impl_->own_app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(previous);
        QMessageLogContext context;
        for (const auto& [type, message] : std::exchange(g_startup_messages, {}))
            (previous ? previous : qt_message_output)(type, context, message);
    }
    QApplication::setApplicationName(QStringLiteral("QIMW"));
    QGuiApplication::setDesktopFileName(QStringLiteral("qimw"));
    // The program ends when the dialog has ended and the console window, if any, is closed.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Every word of the program is Japanese, whatever the desktop's language: so are the file
    // choosers' (Qt's own translation, and the names of file types).
    QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    impl_->translator = std::make_unique<QTranslator>();
    if (impl_->translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(impl_->translator.get());
    }

    // The dialog font stands in for the system font of a Japanese desktop: one face for Latin and
    // Japanese text, so that the dialog units fit both.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), font.family()});
    impl_->dialog_font = font;
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    impl_->base_x = (width / 26 + 1) / 2;
    impl_->base_y = metrics.height();

    impl_->cursor = LoadCursor(nullptr, IDC_ARROW);
    impl_->filter = std::make_unique<EventFilter>(*impl_);
    QApplication::instance()->installEventFilter(impl_->filter.get());
}

QtBackend::~QtBackend() {
    if (QApplication::instance()) QApplication::instance()->removeEventFilter(impl_->filter.get());
    if (impl_->wait_cursor) QGuiApplication::restoreOverrideCursor();
    impl_->console.reset();
    if (impl_->translator) QCoreApplication::removeTranslator(impl_->translator.get());
}

void QtBackend::SetApplicationIcon(const IconResource& icon) {
    QApplication::setWindowIcon(IconOf(icon));
}

// ---- message boxes ------------------------------------------------------------------------------

namespace {

struct Choice {
    const char* label;
    int id;
    QMessageBox::ButtonRole role;
};

constexpr Choice kOk{"OK", IDOK, QMessageBox::AcceptRole};
constexpr Choice kCancel{"キャンセル", IDCANCEL, QMessageBox::RejectRole};
constexpr Choice kRetry{"再試行(&R)", IDRETRY, QMessageBox::AcceptRole};
constexpr Choice kAbort{"中止(&A)", IDABORT, QMessageBox::RejectRole};
constexpr Choice kIgnore{"無視(&I)", IDIGNORE, QMessageBox::AcceptRole};
constexpr Choice kYes{"はい(&Y)", IDYES, QMessageBox::YesRole};
constexpr Choice kNo{"いいえ(&N)", IDNO, QMessageBox::NoRole};

// The buttons of each MB_ button set, the first being the default, and the answer that Esc or
// closing the box gives.
struct ButtonSet {
    UINT type;
    std::vector<Choice> choices;
    int escape;
};

const std::vector<ButtonSet>& ButtonSets() {
    static const std::vector<ButtonSet> sets = {
        {MB_OK, {kOk}, IDOK},
        {MB_OKCANCEL, {kOk, kCancel}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {kAbort, kRetry, kIgnore}, IDABORT},
        {MB_YESNOCANCEL, {kYes, kNo, kCancel}, IDCANCEL},
        {MB_YESNO, {kYes, kNo}, IDNO},
        {MB_RETRYCANCEL, {kRetry, kCancel}, IDCANCEL},
    };
    return sets;
}

// An unknown button set shows OK alone.
const ButtonSet& ButtonSetOf(UINT type) {
    for (const ButtonSet& set : ButtonSets())
        if (set.type == (type & MB_TYPEMASK)) return set;
    return ButtonSets().front();
}

QMessageBox::Icon IconOfType(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int QtBackend::MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // What the listing printed so far is on the screen while the user reads the message.
    if (impl_->console) impl_->console->Flush();
    QWidget* parent = WidgetOf(owner);
    if (parent) parent = parent->window();
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(FromName(text ? text : ""));
    box.setWindowTitle(caption ? FromName(caption) : QStringLiteral("エラー"));
    box.setIcon(IconOfType(type));
    const ButtonSet& set = ButtonSetOf(type);
    std::map<QAbstractButton*, int> ids;
    for (const Choice& choice : set.choices) {
        QPushButton* button = box.addButton(QString::fromUtf8(choice.label), choice.role);
        ids[button] = choice.id;
        if (ids.size() == 1) box.setDefaultButton(button);
        if (choice.id == set.escape) box.setEscapeButton(button);
    }
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    auto it = ids.find(box.clickedButton());
    return it == ids.end() ? set.escape : it->second;
}

// ---- windows and focus --------------------------------------------------------------------------

HWND QtBackend::GetActiveWindow() {
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr && !impl_->dialogs.empty()) active = impl_->dialogs.back()->widget;
    return HandleOf(active);
}

HWND QtBackend::GetFocus() {
    if (const auto* w = impl_->Owning(QApplication::focusWidget())) {
        return reinterpret_cast<HWND>(impl_->by_widget.at(w->widget.data()));
    }
    // Offscreen, the dialog may hold its focus widget without being the active window.
    if (!impl_->dialogs.empty() && impl_->dialogs.back()->widget) {
        if (const auto* w = impl_->Owning(impl_->dialogs.back()->widget->focusWidget())) {
            return reinterpret_cast<HWND>(impl_->by_widget.at(w->widget.data()));
        }
    }
    return nullptr;
}

HWND QtBackend::SetFocus(HWND wnd) {
    HWND previous = GetFocus();
    if (QWidget* w = WidgetOf(wnd)) w->setFocus(Qt::OtherFocusReason);
    return previous;
}

BOOL QtBackend::GetClientRect(HWND wnd, RECT* rect) {
    QWidget* w = WidgetOf(wnd);
    if (rect == nullptr) return 0;
    *rect = RECT{0, 0, 0, 0};
    if (w == nullptr) return 0;
    *rect = RECT{0, 0, w->width(), w->height()};
    return 1;
}

// ---- cursor -------------------------------------------------------------------------------------

HCURSOR QtBackend::LoadCursor(HINSTANCE, LPCSTR id) {
    // The platform's cursors are known by their ids; the handle is the id itself.
    if (id == IDC_ARROW || id == IDC_WAIT) return reinterpret_cast<HCURSOR>(const_cast<char*>(id));
    return nullptr;
}

HCURSOR QtBackend::SetCursor(HCURSOR cursor) {
    HCURSOR previous = impl_->cursor;
    impl_->cursor = cursor;
    bool wait = cursor == LoadCursor(nullptr, IDC_WAIT);
    if (wait && !impl_->wait_cursor) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        impl_->wait_cursor = true;
        // Let the window system show the hourglass before the work starts; input waits.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else if (!wait && impl_->wait_cursor) {
        QGuiApplication::restoreOverrideCursor();
        impl_->wait_cursor = false;
    }
    return previous;
}

// ---- console window -----------------------------------------------------------------------------

void QtBackend::Impl::ConsoleClosed() {
    console_open = false;
    // While the dialog runs, closing only hides the window: the next listing shows it again with
    // what it held. Once the dialog has ended, closing the window ends the program: the quit is
    // posted, as the platform's is.
    if (!dialogs.empty()) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

void QtBackend::ConsoleOpen() {
    if (!impl_->console)
        impl_->console =
            std::make_unique<ConsoleWindow>([impl = impl_.get()] { impl->ConsoleClosed(); });
    if (impl_->console_open) return;
    impl_->console_open = true;
    ConsoleWindow& console = *impl_->console;
    // Beside the dialog, so that neither hides the other; shown again, where the user left it.
    if (!impl_->console_placed && !impl_->dialogs.empty() && impl_->dialogs.back()->widget) {
        QWidget* dlg = impl_->dialogs.back()->widget;
        QRect screen = dlg->screen() ? dlg->screen()->availableGeometry() : QRect();
        QPoint at = dlg->frameGeometry().topRight() + QPoint(16, 0);
        if (!screen.isNull() && at.x() + console.width() > screen.right()) {
            at = dlg->frameGeometry().bottomLeft() + QPoint(0, 16);
        }
        console.move(at);
        impl_->console_placed = true;
    }
    console.show();
}

void QtBackend::ConsoleTitle(std::string_view title) {
    if (!impl_->console)
        impl_->console =
            std::make_unique<ConsoleWindow>([impl = impl_.get()] { impl->ConsoleClosed(); });
    impl_->console->setWindowTitle(FromName(title));
}

void QtBackend::ConsoleWrite(std::string_view text, TextEncoding encoding) {
    // Printing opens the window, as the run-time library's console does.
    if (!impl_->console_open) ConsoleOpen();
    impl_->console->Append(text, encoding);
}

ListingRun* QtBackend::ConsoleRunBegin(std::string_view old_name, std::string_view new_name) {
    if (!impl_->console_open) ConsoleOpen();
    return impl_->console->BeginRun(old_name, new_name);
}

void QtBackend::ConsoleRunEnd() {
    if (impl_->console) impl_->console->EndRun();
}

bool QtBackend::ConsoleIsOpen() const { return impl_->console_open; }

void QtBackend::RunWhileConsoleOpen() {
    if (!impl_->console_open) return;
    QApplication::exec();
}

}  // namespace win::qt
