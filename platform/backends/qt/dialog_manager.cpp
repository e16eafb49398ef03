// The dialog manager: dialogs built from templates, the user's actions routed into the dialog
// procedure as the platform routes them, and the calls through which the procedure works on its
// controls.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>

#include "console_window.h"
#include "internal.h"

namespace win::qt {

Control* Dialog::Find(int id) {
    for (auto& c : controls)
        if (c->id == id) return c.get();
    return nullptr;
}

Control* Dialog::Find(HWND wnd) {
    for (auto& c : controls)
        if (c->handle == wnd) return c.get();
    return nullptr;
}

namespace {

// A check box. A plain one does not change its state when clicked: the dialog procedure sets it.
class CheckBox : public QCheckBox {
  public:
    CheckBox(const QString& text, bool automatic, QWidget* parent)
        : QCheckBox(text, parent), automatic_(automatic) {}

  protected:
    void nextCheckState() override {
        if (automatic_) QCheckBox::nextCheckState();
    }

  private:
    bool automatic_;
};

// Typing is held to text the program can hold (no control characters but tab) and to the
// field's byte limit, if it has one; a text set by the program may be longer and can still be
// shortened.
class FieldValidator : public QValidator {
  public:
    FieldValidator(Control& control, QObject* parent) : QValidator(parent), control_(control) {}
    State validate(QString& input, int&) const override {
        // Line ends would break the profile file the names are stored in.
        for (QChar c : input)
            if (c.unicode() < 0x20 && c != QLatin1Char('\t')) return Invalid;
        if (control_.limit > 0) {
            std::size_t bytes = ToName(input).size();
            if (bytes > static_cast<std::size_t>(control_.limit) &&
                bytes > ToName(control_.committed).size()) {
                return Invalid;
            }
        }
        return Acceptable;
    }

  private:
    Control& control_;
};

class DialogWidget : public QWidget {
  public:
    DialogWidget(QtBackend::Impl& impl, Dialog& dialog, QWidget* parent)
        : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
          impl_(impl),
          dialog_(dialog) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        impl_.EraseBackground([this](UINT m, WPARAM w, LPARAM l) { return dialog_.Send(m, w, l); },
                              dialog_.handle, this, painter);
    }
    // Close on the system menu is the Cancel command; only EndDialog ends the dialog.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (dialog_.Send(WM_CLOSE, 0, 0) == 0)
            impl_.Command(dialog_, IDCANCEL, BN_CLICKED, nullptr);
    }

  private:
    QtBackend::Impl& impl_;
    Dialog& dialog_;
};

QLineEdit* LineEditOf(const Control& c) {
    if (auto* combo = qobject_cast<QComboBox*>(c.widget.data())) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(c.widget.data());
}

// The text a control shows now.
QString ShownText(const Control& c) {
    if (QLineEdit* edit = LineEditOf(c)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget.data())) return button->text();
    if (auto* label = qobject_cast<QLabel*>(c.widget.data())) return label->text();
    return {};
}

std::string TextOf(const Control& c) {
    QString shown = ShownText(c);
    return shown == c.shown ? c.raw : ToName(shown);
}

void SetText(Control& c, std::string_view text) {
    c.raw.assign(text);
    c.shown = FromName(text);
    ++c.dialog->programmatic;
    if (QLineEdit* edit = LineEditOf(c)) {
        edit->setText(c.shown);
        // As after the platform's own text change, the field shows the text from its start.
        edit->setCursorPosition(0);
        c.committed = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(c.widget.data())) {
        button->setText(c.shown);
    } else if (auto* label = qobject_cast<QLabel*>(c.widget.data())) {
        if (c.kind != ControlKind::Icon) label->setText(c.shown);
    }
    --c.dialog->programmatic;
}

LPCSTR TextArg(LPARAM lparam) { return lparam ? reinterpret_cast<LPCSTR>(lparam) : ""; }

// Changes a combo box's list without touching the text of its field, as the platform's list
// messages leave it.
template <typename Change>
LRESULT ChangeList(Control& c, QComboBox* combo, Change change) {
    QString text = combo->lineEdit()->text();
    ++c.dialog->programmatic;
    LRESULT result = change();
    combo->setCurrentIndex(-1);
    if (combo->lineEdit()->text() != text) {
        combo->setEditText(text);
        combo->lineEdit()->setCursorPosition(0);
    }
    --c.dialog->programmatic;
    return result;
}

LRESULT ComboMessage(Control& c, QComboBox* combo, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto item = [combo](int i) { return combo->itemData(i).toByteArray().toStdString(); };
    switch (msg) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            std::string raw = TextArg(lparam);
            int at = msg == CB_ADDSTRING ? combo->count()
                                         : static_cast<int>(static_cast<std::intptr_t>(wparam));
            if (at < 0) at = combo->count();
            if (at > combo->count()) return CB_ERR;
            return ChangeList(c, combo, [&] {
                combo->insertItem(at, FromName(raw), QByteArray::fromStdString(raw));
                return static_cast<LRESULT>(at);
            });
        }
        case CB_DELETESTRING: {
            int at = static_cast<int>(static_cast<std::intptr_t>(wparam));
            if (at < 0 || at >= combo->count()) return CB_ERR;
            return ChangeList(c, combo, [&] {
                combo->removeItem(at);
                return static_cast<LRESULT>(combo->count());
            });
        }
        case CB_RESETCONTENT:
            return ChangeList(c, combo, [&] {
                combo->clear();
                return LRESULT{1};
            });
        case CB_GETCOUNT:
            return combo->count();
        case CB_GETLBTEXTLEN: {
            int at = static_cast<int>(static_cast<std::intptr_t>(wparam));
            if (at < 0 || at >= combo->count()) return CB_ERR;
            return static_cast<LRESULT>(item(at).size());
        }
        case CB_GETLBTEXT: {
            int at = static_cast<int>(static_cast<std::intptr_t>(wparam));
            if (at < 0 || at >= combo->count() || lparam == 0) return CB_ERR;
            std::string text = item(at);
            text.copy(reinterpret_cast<char*>(lparam), text.size());
            reinterpret_cast<char*>(lparam)[text.size()] = '\0';
            return static_cast<LRESULT>(text.size());
        }
        case CB_LIMITTEXT:
            c.limit = static_cast<int>(wparam);
            return 1;
        default:
            return 0;
    }
}

UINT ColourType(const Control& c, const QWidget* target) {
    if (qobject_cast<const QLineEdit*>(target)) return CTLCOLOR_EDIT;
    if (c.kind == ControlKind::ComboBox) return CTLCOLOR_LISTBOX;
    if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::PushButton) return CTLCOLOR_BTN;
    return CTLCOLOR_STATIC;
}

}  // namespace

// ---- colours ------------------------------------------------------------------------------------

void QtBackend::Impl::EraseBackground(const std::function<INT_PTR(UINT, WPARAM, LPARAM)>& proc,
                                      HWND wnd, QWidget* widget, QPainter& painter) {
    DeviceContext dc{&painter};
    live_dcs.insert(&dc);
    HDC hdc = reinterpret_cast<HDC>(&dc);
    if (proc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) == 0) {
        // Not erased by the procedure: the platform erases with the brush it answers for the
        // dialog, or with the window's own colour.
        INT_PTR brush =
            proc(WM_CTLCOLOR, reinterpret_cast<WPARAM>(hdc),
                 MAKELONG(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(wnd)), CTLCOLOR_DLG));
        auto colour = BrushColour(static_cast<std::uintptr_t>(brush));
        painter.fillRect(widget->rect(),
                         colour ? *colour : widget->palette().color(QPalette::Window));
    }
    live_dcs.erase(&dc);
}

void QtBackend::Impl::AskColour(const std::function<INT_PTR(UINT, WPARAM, LPARAM)>& proc, HWND from,
                                UINT type, QWidget* target) {
    DeviceContext dc;
    live_dcs.insert(&dc);
    INT_PTR brush = proc(WM_CTLCOLOR, reinterpret_cast<WPARAM>(reinterpret_cast<HDC>(&dc)),
                         MAKELONG(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(from)),
                                  static_cast<WORD>(type)));
    live_dcs.erase(&dc);
    auto colour = BrushColour(static_cast<std::uintptr_t>(brush));
    // Edit fields and lists take the brush for their text area; everything else for its
    // background. Without a brush a control keeps the desktop's colours.
    QPalette::ColorRole role = type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX
                                   ? QPalette::Base
                                   : target->backgroundRole();
    QColor wanted = colour ? *colour : QApplication::palette(target).color(role);
    if (target->palette().color(role) != wanted) {
        QPalette palette = target->palette();
        palette.setColor(role, wanted);
        target->setPalette(palette);
    }
    bool fill = colour.has_value() && role != QPalette::Base;
    if (target->autoFillBackground() != fill) target->setAutoFillBackground(fill);
}

void QtBackend::Impl::ApplyColours(Dialog& d) {
    auto proc = [&d](UINT m, WPARAM w, LPARAM l) { return d.Send(m, w, l); };
    for (auto& c : d.controls) {
        QWidget* w = c->widget;
        if (w == nullptr) continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            AskColour(proc, c->handle, CTLCOLOR_EDIT, combo->lineEdit());
            AskColour(proc, c->handle, CTLCOLOR_LISTBOX, combo->view());
        } else {
            AskColour(proc, c->handle, ColourType(*c, w), w);
        }
    }
}

bool QtBackend::Impl::FilterEvent(QObject* object, QEvent* event) {
    if (!object->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(object);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        Dialog* d = DialogOfWindow(widget->window());
        if (d == nullptr || d->ended) return false;
        bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter) {
            // Enter on a push button is that button's command; elsewhere it is the default push
            // button's, and without one IDOK.
            const Window* focus = Owning(QApplication::focusWidget());
            if (focus && focus->control && focus->control->dialog == d &&
                focus->control->kind == ControlKind::PushButton) {
                Command(*d, focus->control->id, BN_CLICKED, focus->control->handle);
                return true;
            }
            for (auto& c : d->controls) {
                if (c->kind == ControlKind::PushButton &&
                    (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                    Command(*d, c->id, BN_CLICKED, c->handle);
                    return true;
                }
            }
            Control* ok = d->Find(IDOK);
            Command(*d, IDOK, BN_CLICKED, ok ? ok->handle : nullptr);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Control* cancel = d->Find(IDCANCEL);
            Command(*d, IDCANCEL, BN_CLICKED, cancel ? cancel->handle : nullptr);
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::Paint) {
        // The platform asks a control for its colours each time it paints.
        const Window* owner = Owning(widget);
        if (owner == nullptr || owner->control == nullptr) return false;
        Control& c = *owner->control;
        auto proc = [&c](UINT m, WPARAM w, LPARAM l) { return c.dialog->Send(m, w, l); };
        auto* combo = qobject_cast<QComboBox*>(owner->widget.data());
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            AskColour(proc, c.handle, CTLCOLOR_EDIT, edit);
        } else if (combo && combo->view() && widget == combo->view()->viewport()) {
            AskColour(proc, c.handle, CTLCOLOR_LISTBOX, combo->view());
        } else if (owner->widget == widget && combo == nullptr) {
            AskColour(proc, c.handle, ColourType(c, widget), widget);
        }
    }
    return false;
}

// ---- commands and focus -------------------------------------------------------------------------

void QtBackend::Impl::Command(Dialog& d, int id, WORD code, HWND from) {
    if (d.ended) return;
    d.Send(WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)),
           MAKELONG(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(from)), code));
}

Dialog* QtBackend::Impl::DialogOf(HWND wnd) {
    const Window* w = Find(wnd);
    return w ? w->dialog : nullptr;
}

Dialog* QtBackend::Impl::DialogOfWindow(const QWidget* window) {
    for (Dialog* d : dialogs)
        if (d->widget == window) return d;
    return nullptr;
}

// WM_NEXTDLGCTL: lParam nonzero puts the focus on the control in wParam; else wParam 0 moves it
// to the next control with a tab stop in template order, nonzero to the previous one.
void QtBackend::Impl::NextControl(Dialog& d, WPARAM wparam, LPARAM lparam) {
    if (lparam != 0) {
        if (Control* c = d.Find(reinterpret_cast<HWND>(wparam)); c && c->widget) {
            c->widget->setFocus(Qt::TabFocusReason);
        }
        return;
    }
    std::vector<Control*> stops;
    for (auto& c : d.controls)
        if ((c->style & WS_TABSTOP) && c->widget && c->widget->isEnabled())
            stops.push_back(c.get());
    if (stops.empty()) return;
    const Window* focus = Owning(QApplication::focusWidget());
    if (focus == nullptr && d.widget) focus = Owning(d.widget->focusWidget());
    int at = -1;
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (focus && focus->control == stops[i]) at = static_cast<int>(i);
    int n = static_cast<int>(stops.size());
    int next = at < 0 ? (wparam == 0 ? 0 : n - 1) : (wparam == 0 ? (at + 1) % n : (at + n - 1) % n);
    stops[static_cast<std::size_t>(next)]->widget->setFocus(wparam == 0 ? Qt::TabFocusReason
                                                                        : Qt::BacktabFocusReason);
}

// ---- the dialog box -----------------------------------------------------------------------------

namespace {

// One builder per control kind: each makes the control's widget inside the dialog and connects
// the user's actions to the notifications the platform sends. A builder may change the area the
// template gives the control.
QWidget* MakeComboBox(QtBackend::Impl& impl, Control& c, QWidget* parent, QRect& area) {
    Dialog& d = *c.dialog;
    WORD id = static_cast<WORD>(c.id);
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setValidator(new FieldValidator(c, combo));
    combo->setFrame(true);
    // The template's height is that of the dropped-down list; the field itself is as high as the
    // font needs.
    int field = std::max(impl.Y(12), combo->sizeHint().height());
    int row = std::max(1, combo->view()->sizeHintForRow(0) > 0 ? combo->view()->sizeHintForRow(0)
                                                               : impl.base_y + 2);
    combo->setMaxVisibleItems(std::max(1, (area.height() - field) / row));
    area.setHeight(field);
    QObject::connect(combo, &QComboBox::activated, parent, [&impl, &d, &c, id](int) {
        if (d.programmatic == 0) impl.Command(d, id, CBN_SELCHANGE, c.handle);
    });
    QObject::connect(combo->lineEdit(), &QLineEdit::textChanged, parent,
                     [&c](const QString& text) { c.committed = text; });
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, parent,
                     [&impl, &d, &c, id](const QString&) {
                         if (d.programmatic == 0) impl.Command(d, id, CBN_EDITCHANGE, c.handle);
                     });
    return combo;
}

QWidget* MakeEdit(QtBackend::Impl& impl, Control& c, QWidget* parent) {
    Dialog& d = *c.dialog;
    WORD id = static_cast<WORD>(c.id);
    auto* edit = new QLineEdit(parent);
    edit->setFrame((c.style & WS_BORDER) != 0);
    edit->setValidator(new FieldValidator(c, edit));
    QObject::connect(edit, &QLineEdit::textChanged, parent,
                     [&c](const QString& text) { c.committed = text; });
    QObject::connect(edit, &QLineEdit::textEdited, parent, [&impl, &d, &c, id](const QString&) {
        if (d.programmatic == 0) impl.Command(d, id, EN_CHANGE, c.handle);
    });
    return edit;
}

QWidget* MakeCheckBox(QtBackend::Impl& impl, Control& c, QWidget* parent) {
    Dialog& d = *c.dialog;
    WORD id = static_cast<WORD>(c.id);
    bool automatic = (c.style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
    auto* box = new CheckBox(QString(), automatic, parent);
    QObject::connect(box, &QAbstractButton::clicked, parent,
                     [&impl, &d, &c, id] { impl.Command(d, id, BN_CLICKED, c.handle); });
    return box;
}

QWidget* MakePushButton(QtBackend::Impl& impl, Control& c, QWidget* parent) {
    Dialog& d = *c.dialog;
    WORD id = static_cast<WORD>(c.id);
    auto* button = new QPushButton(parent);
    button->setAutoDefault(false);
    button->setDefault((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    QObject::connect(button, &QAbstractButton::clicked, parent,
                     [&impl, &d, &c, id] { impl.Command(d, id, BN_CLICKED, c.handle); });
    return button;
}

QWidget* MakeStaticText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// An icon control takes the size of its icon.
QWidget* MakeIcon(const DialogItem& item, QWidget* parent, QRect& area) {
    auto* label = new QLabel(parent);
    if (const IconResource* icon = FindIcon(item.text)) {
        label->setPixmap(PixmapOf(*icon));
        area.setSize(QSize(icon->width, icon->height));
    }
    return label;
}

QWidget* MakeControlWidget(QtBackend::Impl& impl, Control& c, const DialogItem& item,
                           QWidget* parent, QRect& area) {
    switch (item.kind) {
        case ControlKind::ComboBox:
            return MakeComboBox(impl, c, parent, area);
        case ControlKind::Edit:
            return MakeEdit(impl, c, parent);
        case ControlKind::CheckBox:
            return MakeCheckBox(impl, c, parent);
        case ControlKind::PushButton:
            return MakePushButton(impl, c, parent);
        case ControlKind::StaticText:
            return MakeStaticText(parent);
        case ControlKind::Icon:
            return MakeIcon(item, parent, area);
    }
    return MakeStaticText(parent);
}

// The dialog window, sized and placed as the template says: in dialog units from the owner's
// top-left corner, or from the screen's without an owner.
DialogWidget* MakeDialogWindow(QtBackend::Impl& impl, Dialog& d, const DialogTemplate& tmpl,
                               QWidget* parent) {
    auto* widget = new DialogWidget(impl, d, parent);
    widget->setFont(impl.dialog_font);
    widget->setWindowTitle(FromName(tmpl.caption ? tmpl.caption : ""));
    widget->setFixedSize(impl.X(tmpl.cx), impl.Y(tmpl.cy));
    // The dialog can hold the focus itself (when WM_INITDIALOG sets none) but is no tab stop.
    widget->setFocusPolicy(Qt::NoFocus);
    if (parent) widget->setWindowModality(Qt::WindowModal);
    QPoint origin =
        parent ? parent->geometry().topLeft()
               : (widget->screen() ? widget->screen()->availableGeometry().topLeft() : QPoint());
    widget->move(origin + QPoint(impl.X(tmpl.x), impl.Y(tmpl.y)));
    return widget;
}

// Makes the template's controls in template order, which is also the tab order, and returns the
// handle of the first control with a tab stop.
HWND AddControls(QtBackend::Impl& impl, Dialog& d, const DialogTemplate& tmpl) {
    QWidget* previous_stop = nullptr;
    HWND first_stop = nullptr;
    for (int i = 0; i < tmpl.count; ++i) {
        const DialogItem& item = tmpl.items[i];
        auto control = std::make_unique<Control>();
        Control& c = *control;
        c.dialog = &d;
        c.id = item.id;
        c.kind = item.kind;
        c.style = item.style;
        QRect area(impl.X(item.x), impl.Y(item.y), impl.X(item.cx), impl.Y(item.cy));
        QWidget* w = MakeControlWidget(impl, c, item, d.widget, area);
        w->setGeometry(area);
        c.widget = w;
        c.handle = impl.Register(w, nullptr, &c);
        if (item.kind != ControlKind::Icon) SetText(c, item.text ? item.text : "");
        if (item.kind == ControlKind::StaticText || item.kind == ControlKind::Icon) {
            w->setFocusPolicy(Qt::NoFocus);
        } else {
            w->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        }
        if (item.style & WS_TABSTOP) {
            if (previous_stop) QWidget::setTabOrder(previous_stop, w);
            previous_stop = w;
            if (first_stop == nullptr) first_stop = c.handle;
        }
        w->setVisible((item.style & WS_VISIBLE) != 0);
        d.controls.push_back(std::move(control));
    }
    return first_stop;
}

// WM_INITDIALOG, then the modal loop until EndDialog; -1 when the dialog never ran its loop
// without being ended.
INT_PTR RunModal(QtBackend::Impl& impl, Dialog& d, const DialogTemplate& tmpl, HWND first_stop) {
    QWidget* widget = d.widget;
    // A nonzero answer asks the dialog manager to put the focus on the first control with a tab
    // stop; otherwise the dialog itself holds it until the user or the procedure moves it.
    if (d.Send(WM_INITDIALOG, reinterpret_cast<WPARAM>(first_stop), 0) != 0 && first_stop) {
        impl.backend.WidgetOf(first_stop)->setFocus(Qt::TabFocusReason);
    } else if (widget->focusWidget() == nullptr) {
        widget->setFocus(Qt::OtherFocusReason);
    }
    if (!d.ended) {
        impl.ApplyColours(d);
        if (tmpl.style & WS_VISIBLE) {
            widget->show();
            widget->activateWindow();
        }
        d.loop.exec();
    }
    return d.ended ? d.result : -1;
}

// The dialog's handles die with it; posted messages to them find nothing.
void DestroyDialog(QtBackend::Impl& impl, Dialog& d) {
    impl.dialogs.erase(std::find(impl.dialogs.begin(), impl.dialogs.end(), &d));
    if (d.widget) d.widget->hide();
    for (auto& c : d.controls) impl.Unregister(c->handle);
    impl.Unregister(d.handle);
    delete d.widget.data();
}

}  // namespace

INT_PTR QtBackend::DialogBox(HINSTANCE, const DialogTemplate& tmpl, HWND owner, DLGPROC proc) {
    Impl& impl = *impl_;
    auto dialog = std::make_unique<Dialog>();
    Dialog& d = *dialog;
    d.proc = proc;
    QWidget* parent = WidgetOf(owner);
    d.widget = MakeDialogWindow(impl, d, tmpl, parent ? parent->window() : nullptr);
    d.handle = impl.Register(d.widget, &d, nullptr);
    HWND first_stop = AddControls(impl, d, tmpl);
    impl.dialogs.push_back(&d);
    INT_PTR result = RunModal(impl, d, tmpl, first_stop);
    DestroyDialog(impl, d);
    return result;
}

BOOL QtBackend::EndDialog(HWND dlg, INT_PTR result) {
    Dialog* d = impl_->DialogOf(dlg);
    if (d == nullptr) return 0;
    // The dialog ends when the procedure has returned to the dialog's loop.
    d->ended = true;
    d->result = result;
    d->loop.exit(0);
    return 1;
}

LRESULT QtBackend::SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
    Dialog* d = impl_->DialogOf(dlg);
    Control* c = d ? d->Find(id) : nullptr;
    if (c == nullptr || c->widget.isNull()) return 0;
    switch (msg) {
        case WM_SETTEXT:
            SetText(*c, TextArg(lparam));
            return 1;
        case WM_GETTEXT:
            return CopyOut(TextOf(*c), reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
        case BM_GETCHECK:
            if (auto* box = qobject_cast<QCheckBox*>(c->widget.data()))
                return box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            return 0;
        case BM_SETCHECK:
            if (auto* box = qobject_cast<QCheckBox*>(c->widget.data())) {
                ++d->programmatic;
                box->setChecked(wparam != 0);
                --d->programmatic;
            }
            return 0;
        case EM_LIMITTEXT:
            c->limit = static_cast<int>(wparam);
            return 0;
        default:
            break;
    }
    if (auto* combo = qobject_cast<QComboBox*>(c->widget.data()))
        return ComboMessage(*c, combo, msg, wparam, lparam);
    return 0;
}

UINT QtBackend::GetDlgItemText(HWND dlg, int id, LPSTR buf, int max) {
    Dialog* d = impl_->DialogOf(dlg);
    Control* c = d ? d->Find(id) : nullptr;
    if (c == nullptr) {
        if (buf && max > 0) buf[0] = '\0';
        return 0;
    }
    return CopyOut(TextOf(*c), buf, max);
}

BOOL QtBackend::SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    Dialog* d = impl_->DialogOf(dlg);
    Control* c = d ? d->Find(id) : nullptr;
    if (c == nullptr) return 0;
    SetText(*c, text ? text : "");
    return 1;
}

HWND QtBackend::GetDlgItem(HWND dlg, int id) {
    Dialog* d = impl_->DialogOf(dlg);
    Control* c = d ? d->Find(id) : nullptr;
    return c ? c->handle : nullptr;
}

BOOL QtBackend::PostMessage(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_QUIT) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        return 1;
    }
    if (impl_->DialogOf(wnd) == nullptr) return 0;
    // Delivered when the program next waits for the user, after the current command.
    QTimer::singleShot(0, impl_->filter.get(), [impl = impl_.get(), wnd, msg, wparam, lparam] {
        Dialog* d = impl->DialogOf(wnd);
        if (d == nullptr || d->ended) return;
        INT_PTR handled = d->Send(msg, wparam, lparam);
        if (handled != 0) return;
        if (msg == WM_NEXTDLGCTL) impl->NextControl(*d, wparam, lparam);
        if (msg == WM_CLOSE) impl->Command(*d, IDCANCEL, BN_CLICKED, nullptr);
    });
    return 1;
}

}  // namespace win::qt
