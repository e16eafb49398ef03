// The Qt backend with SHEETBOX, as the user meets them: typing, clicking, keys, message boxes, the
// file chooser and the console window, under the offscreen platform.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qimw.h"
#include "qimw_resources.h"
#include "qimw_start.h"
#include "win/qt_backend.h"
#include "win/text.h"

using namespace win;
using namespace qimw;

namespace {

// Reads in binary mode, so CR LF and code page bytes can be compared exactly as they lie on disk.
// A file that is missing or cannot be opened gives an empty string, so a comparison with a listing
// fails rather than throws.
std::string ReadAll(const QString& name) {
    std::ifstream in(name.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on. An existing file is replaced, and a folder that does not exist is not
// made.
void WriteAll(const QString& name, const std::string& bytes) {
    std::ofstream(name.toStdString(), std::ios::binary) << bytes;
}

// For literals that code page 932 can hold: the result is unwrapped at once, so there is no branch
// for text that fails to convert.
std::string Cp932(const QString& utf8) { return Utf8ToCp932(utf8.toStdString()).value(); }

// Answers every modal message box that appears with the button of the given text, and records
// what each box said.
class BoxAnswerer {
  public:
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
        QStringList buttons;
        bool owned;
    };
    // Polls every 10 ms. This works because a modal box runs its own event loop, in which the
    // timer keeps firing while the code that opened the box is blocked. The answerer must
    // therefore exist before the box appears, and the lambda cannot outlive it, since the timer is
    // a member.
    explicit BoxAnswerer(QString button) : button_(std::move(button)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }
    // In order of appearance. Tests index it to check a box and compare its size to prove that no
    // further box came, so one answerer often spans several runs with the count carried on.
    std::vector<Seen> seen;

  private:
    // Records first, then clicks. The given text must match a button of the box that comes up:
    // without a match nothing is clicked, the box stays open and the next tick records it again.
    void Tick() {
        // The cast gives null for a file chooser, which is modal too, so an answerer can be alive
        // while a test drives a chooser and steps in just for the boxes the chooser raises.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        Seen s{box->windowTitle(), box->text(), box->icon(), {}, box->parentWidget() != nullptr};
        QAbstractButton* answer = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            // text() returns a copy, so removing the key mark does not touch the button. A caller
            // may give either form: "はい" matches through the bare text, "再試行(&R)" through the full
            // one.
            s.buttons << b->text();
            // Qt's own boxes mark their buttons' keys: "はい(&Y)" answers to "はい" too.
            QString bare = b->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
            if (b->text() == button_ || bare == button_) answer = b;
        }
        seen.push_back(s);
        if (answer) answer->click();
    }
    QString button_;
    QTimer timer_;
};

// Answers 0 to every message, that is, handles nothing. What a dialog shows under it is the
// backend's own doing, which gives the tests a baseline to hold against SHEETBOX. It never ends
// its dialog; Run does that.
INT_PTR SilentProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase once, init before
// each test, cleanupTestCase at the end. The backend and its console window live through all
// tests, while the configuration and work folders are new for each. A dialog blocks its caller, so
// a test hands Run a script that plays the user from inside the dialog's event loop. A failed
// QCOMPARE or QVERIFY in a script returns from that lambda alone; the test function then goes on
// after Run.
class QtDialogTest : public QObject {
    Q_OBJECT

  private:
    // installed_ is built from this object's raw pointer, so backend_ must be made first and
    // released last. The order of declaration gives the same order if the members are destroyed
    // without cleanupTestCase.
    std::unique_ptr<qt::QtBackend> backend_;
    std::unique_ptr<ScopedBackend> installed_;
    // Becomes XDG_CONFIG_HOME in init. Being new for each test, it means that a test starts
    // without a profile unless it writes one itself.
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<QTemporaryDir> work_;
    // Qt's own settings (the chooser's QtProject.conf): Qt takes their folder once per program,
    // so they get one that outlives every test's configuration folder, instead of writing into
    // the first test's after it was removed.
    std::unique_ptr<QTemporaryDir> qt_settings_;
    // Set by Run just before the script starts and left as it is when the dialog ends. Item,
    // Dialog and the other helpers go through it, so they are meant for use inside a script.
    HWND dlg_ = nullptr;

    QWidget* Item(int id) const { return backend_->WidgetOf(GetDlgItem(dlg_, id)); }
    // Null if the control is not a combo box; Type relies on that to tell the name fields from the
    // plain editor field.
    QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(Item(id)); }
    QCheckBox* Box(int id) const { return qobject_cast<QCheckBox*>(Item(id)); }
    QWidget* Dialog() const { return backend_->WidgetOf(dlg_); }
    // Looks the focused handle up among the fourteen controls that take part in the Tab order.
    // Gives 0 when the focus is on none of them, for example on the dialog itself. A new control
    // that can take the focus has to be added to this list.
    int FocusedId() const {
        HWND focus = GetFocus();
        for (const int id : {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 6, 2})
            if (GetDlgItem(dlg_, id) == focus) return id;
        return 0;
    }
    QString Work(const QString& name) const { return work_->filePath(name); }
    // Worked out anew at each call, so it follows the XDG_CONFIG_HOME that init sets for the
    // running test.
    QString Profile() const { return QString::fromStdString(ProfilePath("QIMW.INI")); }

    // Runs DIALOG 1 with proc; script plays the user once the dialog is on the screen. The dialog
    // is ended if the script leaves it open.
    INT_PTR Run(DLGPROC proc, const std::function<void()>& script) {
        // Captures script and itself by reference. That holds because DialogBox below does not
        // return before the dialog has ended, so both are still alive when the timer fires. While
        // a message box is up it puts itself off by 10 ms at a time, which leaves a BoxAnswerer
        // room to answer.
        std::function<void()> start = [this, &script, &start] {
            // A box that the procedure shows while the dialog opens comes first.
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                return QTimer::singleShot(10, start);
            // Asked for after any opening box has gone, since until then the active window would
            // be that box and not the dialog.
            dlg_ = backend_->GetActiveWindow();
            // Keys, clicks and grabbed pixels need a window that is really on the screen. A
            // timeout just warns, so the script's own checks report what went wrong.
            if (!QTest::qWaitForWindowExposed(Dialog())) qWarning("dialog not shown");
            script();
            // A dialog the script left open (a failed check returns early) is ended.
            QTimer::singleShot(0, [this] {
                // When the script has ended the dialog itself, Dialog() gives null and nothing
                // more is done. The value -99 differs from IDCANCEL, so a test that expects a
                // cancelled dialog notices that it was ended from here.
                if (Dialog()) EndDialog(dlg_, -99);
            });
        };
        QTimer::singleShot(0, start);
        // Blocks until EndDialog is called and returns the value given there. The start timer was
        // queued before this call and fires in the event loop that runs inside it.
        return DialogBox(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(1), nullptr, proc);
    }

    // Replaces the whole content through real key or input method events, so the procedure sees
    // the changes it would see from a user. An empty text just clears the field.
    void Type(int id, const QString& text) {
        // The name fields are editable combo boxes whose text lives in an inner line edit; that
        // one has to get the focus and the keys, not the combo box around it.
        QLineEdit* edit = Combo(id) ? Combo(id)->lineEdit() : qobject_cast<QLineEdit*>(Item(id));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // keyClicks takes Latin-1 only: other text comes as an input method's commit, and so
        // does a long text, as if pasted.
        bool latin = text.size() <= 80;
        // The limit is ASCII, narrower than Latin-1: "é" (U+00E9) is over 0x80 and goes through
        // Commit, as does a text of 81 or more characters.
        for (QChar c : text) latin = latin && c.unicode() < 0x80;
        if (latin) {
            QTest::keyClicks(edit, text);
        } else {
            Commit(edit, text);
        }
    }
    // Inserts at the cursor, or over a selection, and clears nothing. Called after Type it
    // therefore appends: "エディタ" followed by a commit of "é〜" leaves "エディタé〜". sendEvent delivers
    // at once, so an event on the stack is enough.
    static void Commit(QLineEdit* edit, const QString& text) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    }
    // If the click opens a modal window, this returns only after that window has closed. Whatever
    // is to drive a chooser must therefore be queued on a timer before Click is called.
    void Click(int id) {
        QWidget* w = Item(id);
        // A check box takes a click on its box, not on its centre.
        QPoint at = qobject_cast<QCheckBox*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
    }
    // The application may have no focus widget, as when the window is not active or the dialog
    // itself holds the focus. The key then goes to the widget the dialog remembers as focused, or
    // to the dialog.
    void Key(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr && Dialog())
            target = Dialog()->focusWidget() ? Dialog()->focusWidget() : Dialog();
        QTest::keyClick(target, key);
    }

  private slots:
    void initTestCase() {
        // Static, so that argc and argv stay valid for as long as the backend may refer to them,
        // which is past the end of this function.
        static int argc = 1;
        static char name[] = "qt_dialog_tests";
        static char* argv[] = {name, nullptr};
        backend_ = std::make_unique<qt::QtBackend>(argc, argv);
        installed_ = std::make_unique<ScopedBackend>(backend_.get());
        qt_settings_ = std::make_unique<QTemporaryDir>();
        QVERIFY(qt_settings_->isValid());
        // Set before any chooser is opened, because setPath has no effect on QSettings objects
        // that already exist. Both formats are redirected so that neither reaches the real user's
        // folder.
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, qt_settings_->path());
        // Both registrations must come before the first Run: the dialog template is looked up by
        // its number, and the profile is looked for in the folder "qimw" under XDG_CONFIG_HOME.
        RegisterResources();
        RegisterProfileFolder("qimw");
    }
    void cleanupTestCase() {
        // Taken down in the reverse order of initTestCase. installed_ still holds a pointer to the
        // backend, and the settings folder stays until the widgets that may write to it are gone.
        installed_.reset();
        backend_.reset();
        qt_settings_.reset();
    }
    void init() {
        // Assigning a new folder destroys the previous one and deletes it with its files, so
        // nothing a test stored reaches the next one through the disk.
        config_ = std::make_unique<QTemporaryDir>();
        work_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    }

    // Compares the live widgets with the template in kDialog1, converting its dialog units to
    // pixels with the same functions of the backend. It then walks the Tab order and leaves by
    // Escape.
    void dialogStandsWhereTheTemplatePutsIt() {
        INT_PTR result = Run(SHEETBOX, [this] {
            QCOMPARE(Dialog()->windowTitle(), QStringLiteral("QIM for Windows"));
            QCOMPARE(Dialog()->size(), QSize(backend_->DialogUnitsToPixelsX(254),
                                             backend_->DialogUnitsToPixelsY(158)));
            for (int i = 0; i < kDialog1.count; ++i) {
                const DialogItem& item = kDialog1.items[i];
                // Items with the id -1 cannot be found by id. The labels and the icon are checked
                // through findChildren further down instead.
                if (item.id == -1) continue;
                QWidget* w = Item(item.id);
                QVERIFY2(w != nullptr, qPrintable(QString::number(item.id)));
                QCOMPARE(w->pos(), QPoint(backend_->DialogUnitsToPixelsX(item.x),
                                          backend_->DialogUnitsToPixelsY(item.y)));
                QCOMPARE(w->width(), backend_->DialogUnitsToPixelsX(item.cx));
                // Combo boxes are left out because a template's height for them includes the
                // dropped-down list, not just the field that is visible.
                if (item.kind != ControlKind::ComboBox)
                    QCOMPARE(w->height(), backend_->DialogUnitsToPixelsY(item.cy));
                // Nothing is cut off: every text fits its control.
                if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                    // The 8 pixels leave some room for the margins around the text. A check box
                    // also needs its indicator and the gap before the label, added below.
                    int needed = button->fontMetrics().horizontalAdvance(button->text()) + 8;
                    if (qobject_cast<QCheckBox*>(w)) {
                        needed += w->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                  w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
                    }
                    QVERIFY2(needed <= w->width(), qPrintable(button->text()));
                }
            }
            QCOMPARE(Box(IDC_COMPRESS)->text(), QStringLiteral("空白を圧縮して比較する"));
            QCOMPARE(Box(IDC_BACKUP)->text(), QStringLiteral("ﾊﾞｯｸｱｯﾌﾟﾌｧｲﾙ(*.BAK)"));
            QStringList labels;
            QSize icon;
            // The order of findChildren follows the order in which the labels were made, and the
            // list compared below depends on it. The label that carries a pixmap is the icon. If
            // there is none, icon stays an invalid size and the check for 32 by 32 fails.
            for (QLabel* label : Dialog()->findChildren<QLabel*>()) {
                if (label->pixmap().isNull()) {
                    labels << label->text();
                    QVERIFY2(label->sizeHint().width() <= label->width(),
                             qPrintable(label->text()));
                } else {
                    icon = label->pixmap().size();
                    QCOMPARE(label->pos(), QPoint(backend_->DialogUnitsToPixelsX(23),
                                                  backend_->DialogUnitsToPixelsY(94)));
                }
            }
            QCOMPARE(labels, (QStringList{"旧ファイル名：", "新ファイル名：", "結果ファイル：",
                                          "Ver 1.2"}));
            QCOMPARE(icon, QSize(32, 32));

            QCOMPARE(FocusedId(), 0);  // the dialog itself holds the focus
            Combo(IDC_OLDNAME)->setFocus();
            std::vector<int> order;
            // Fourteen steps visit each id known to FocusedId once and close the circle on 101.
            // The order is not numeric: 106 comes before 105, and 104 after 111.
            for (int i = 0; i < 14; ++i) {
                Key(Qt::Key_Tab);
                order.push_back(FocusedId());
            }
            QCOMPARE(order, (std::vector<int>{102, 103, 106, 105, 111, 104, 110, 107, 108, 109, 6,
                                              2, 112, 101}));
            Key(Qt::Key_Escape);
        });
        QCOMPARE(result, INT_PTR{IDCANCEL});
    }

    // Most colours are read from a grabbed image, so what is tested is what gets painted and not
    // just what a palette says.
    void coloursAreWhatTheProcedureAnswers() {
        auto pixel = [this](QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); };
        const QColor grey(192, 192, 192), white(255, 255, 255);
        Run(SHEETBOX, [&] {
            // The points are chosen to miss text, borders and child widgets: the corner of the
            // dialog, the right end of a check box, the empty right end of a field.
            QCOMPARE(pixel(Dialog(), QPoint(3, 3)), grey);
            QCOMPARE(pixel(Box(IDC_COMPRESS), QPoint(Box(IDC_COMPRESS)->width() - 3, 3)), grey);
            QLineEdit* editor = qobject_cast<QLineEdit*>(Item(IDC_EDITOR));
            QCOMPARE(pixel(editor, QPoint(editor->width() - 6, editor->height() / 2)), white);
            QLineEdit* old_field = Combo(IDC_OLDNAME)->lineEdit();
            QCOMPARE(pixel(old_field, QPoint(old_field->width() - 4, old_field->height() / 2)),
                     white);
            // The list is not dropped down here, so its palette is read instead of a pixel.
            QCOMPARE(Combo(IDC_OLDNAME)->view()->palette().color(QPalette::Base), grey);
        });
        // A procedure that answers nothing leaves the desktop's own colours.
        Run(SilentProc, [&] {
            QCOMPARE(pixel(Dialog(), QPoint(3, 3)),
                     QApplication::palette().color(QPalette::Window));
            // Shows that the backend leaves the box unpainted when the procedure gives no answer,
            // so the dialog's background shows through.
            QVERIFY(!Box(IDC_COMPRESS)->autoFillBackground());
        });
    }

    // The first run has a procedure that does nothing, so it shows which toggling is the backend's
    // own: BACKUP changes, COMPRESS does not. In the second run SHEETBOX is in charge and COMPRESS
    // changes as well.
    void checkBoxesToggleAsThePlatformDoes() {
        Run(SilentProc, [this] {
            Click(IDC_COMPRESS);
            QVERIFY2(!Box(IDC_COMPRESS)->isChecked(), "a plain box waits for the procedure");
            Click(IDC_BACKUP);
            QVERIFY2(Box(IDC_BACKUP)->isChecked(), "the automatic box toggles itself");
        });
        Run(SHEETBOX, [this] {
            // With no profile this box starts checked, so the first click clears it, while CONSOLE
            // and BACKUP go from clear to checked.
            QVERIFY(Box(IDC_COMPRESS)->isChecked());
            Click(IDC_COMPRESS);
            QVERIFY(!Box(IDC_COMPRESS)->isChecked());
            Item(IDC_CONSOLE)->setFocus();
            Key(Qt::Key_Space);
            QVERIFY(Box(IDC_CONSOLE)->isChecked());
            Click(IDC_BACKUP);
            QVERIFY(Box(IDC_BACKUP)->isChecked());
            Key(Qt::Key_Escape);
        });
    }

    void fieldsHoldWhatTheProgramCanHold() {
        Run(SHEETBOX, [this] {
            // Nothing typed or pasted is cut, however long: Execute refuses a name too long.
            Type(IDC_OLDNAME, QString(kNameMax + 10, QLatin1Char('a')));
            QCOMPARE(Combo(IDC_OLDNAME)->currentText().size(), kNameMax + 10);
            Type(IDC_EDITOR, QStringLiteral("エディタ"));
            Commit(qobject_cast<QLineEdit*>(Item(IDC_EDITOR)), QStringLiteral("é〜"));
            QCOMPARE(qobject_cast<QLineEdit*>(Item(IDC_EDITOR))->text(),
                     QStringLiteral("エディタé〜"));
            // The program may put in more than the user could type; a read stops at its buffer.
            std::string long_name = "表" + std::string(260, 'x');
            // "表" takes three bytes in UTF-8, so the name is 263 bytes long but 261 characters.
            // Field sizes below are counted in characters, buffer sizes in bytes.
            SetDlgItemText(dlg_, IDC_NEWNAME, long_name.c_str());
            QCOMPARE(Combo(IDC_NEWNAME)->currentText(),
                     QStringLiteral("表") + QString(260, QLatin1Char('x')));
            char buf[260];
            // A buffer of 260 takes 259 bytes and the closing null: the three bytes of "表" and 256
            // times x. The cut falls among the x, so no character is split here.
            QCOMPARE(GetDlgItemText(dlg_, IDC_NEWNAME, buf, sizeof buf), 259u);
            QCOMPARE(std::string(buf), long_name.substr(0, 259));
            // A field that was set longer can still be shortened.
            Combo(IDC_NEWNAME)->lineEdit()->setFocus();
            Key(Qt::Key_End);
            // One character fewer than the 261 that were set, hence 260.
            Key(Qt::Key_Backspace);
            QCOMPARE(Combo(IDC_NEWNAME)->currentText().size(), 260);
            // List messages leave the field's text alone.
            SendDlgItemMessage(dlg_, IDC_NEWNAME, CB_INSERTSTRING, 0,
                               reinterpret_cast<LPARAM>("first"));
            // The history is empty in a test without a profile, so the inserted entry is the sole
            // one and deleting it empties the list again. That is why a second delete gets CB_ERR
            // below.
            SendDlgItemMessage(dlg_, IDC_NEWNAME, CB_DELETESTRING, 0, 0);
            QCOMPARE(Combo(IDC_NEWNAME)->currentText().size(), 260);
            QCOMPARE(SendDlgItemMessage(dlg_, IDC_NEWNAME, CB_DELETESTRING, 0, 0), CB_ERR);
        });
    }

    // Enter in a field moves the focus on instead of running the comparison: from the result name
    // to COMPRESS, and from the editor name round to the old name. Escape and closing the window
    // both end the dialog with IDCANCEL.
    void enterEscapeAndCloseReachTheProcedure() {
        INT_PTR by_escape = Run(SHEETBOX, [this] {
            Combo(IDC_RESULTNAME)->lineEdit()->setFocus();
            Key(Qt::Key_Return);
            // QTRY keeps the event loop running while it waits, since the move of the focus need
            // not be finished when the key event returns.
            QTRY_COMPARE(FocusedId(), IDC_COMPRESS);
            Item(IDC_EDITOR)->setFocus();
            Key(Qt::Key_Enter);
            QTRY_COMPARE(FocusedId(), IDC_OLDNAME);
            // Enter on a push button is that button's command.
            bool saw_chooser = false;
            // Queued before the Return key below, because that key press does not return until the
            // chooser has closed. The chooser is rejected, so the field must still be empty
            // afterwards.
            QTimer::singleShot(50, [&] {
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                saw_chooser =
                    chooser != nullptr && chooser->acceptMode() == QFileDialog::AcceptSave;
                if (chooser) chooser->reject();
            });
            Item(IDC_BROWSERESULT)->setFocus();
            Key(Qt::Key_Return);
            QVERIFY(saw_chooser);
            QCOMPARE(Combo(IDC_RESULTNAME)->currentText(), QString());
            Key(Qt::Key_Escape);
        });
        QCOMPARE(by_escape, INT_PTR{IDCANCEL});
        INT_PTR by_close = Run(SHEETBOX, [this] { Dialog()->close(); });
        QCOMPARE(by_close, INT_PTR{IDCANCEL});
        QVERIFY2(!QFile::exists(Profile()), "ending the dialog stores nothing");
    }

    // Checks what the chooser takes from the typed name: its folder, and a first filter "*.cpp"
    // made from the extension. It then tries one name that is refused and one that is taken.
    void fileChooserStartsFromTheCurrentName() {
        QDir(work_->path()).mkpath(QStringLiteral("src"));
        WriteAll(Work(QStringLiteral("src/main.cpp")), "x\n");
        WriteAll(Work(QStringLiteral("src/café 〜.txt")), "y\n");
        WriteAll(Work(QStringLiteral("src/line\nend.txt")), "z\n");
        Run(SHEETBOX, [this] {
            // The backup box starts clear. It is checked here so that finding it clear at the end
            // proves that the choice of a file changed it.
            Click(IDC_BACKUP);
            Type(IDC_OLDNAME, Work(QStringLiteral("src/main.cpp")));
            QStringList types;
            QString title, folder, selected;
            QColor background, name_field;
            BoxAnswerer answerer(QStringLiteral("OK"));
            // Just copies values out; the comparisons follow after Click. A failed check in here
            // would return from the callback and leave the chooser open, with Click waiting for
            // it.
            QTimer::singleShot(50, [&] {
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (chooser == nullptr) return;
                title = chooser->windowTitle();
                folder = chooser->directory().absolutePath();
                // "fileTypeCombo" and, below, "fileNameEdit" are the object names inside Qt's own
                // chooser. A native chooser has no such children.
                auto* combo = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                for (int i = 0; combo && i < combo->count(); ++i) types << combo->itemText(i);
                selected = combo ? combo->currentText() : QString();
                QImage image = chooser->grab().toImage();
                background = image.pixelColor(2, image.height() - 2);
                auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name_field = name->palette().color(QPalette::Base);
                // A name the program cannot hold is refused with a message; the chooser stays.
                name->setText(Work(QStringLiteral("src/line\nend.txt")));
                // accept() is protected in QFileDialog but public in QDialog. The cast makes the
                // call possible, and as the function is virtual the chooser's own version still
                // runs.
                static_cast<QDialog*>(chooser)->accept();
                // If the first name was taken after all, the chooser has closed; stop here and let
                // the checks on the box and the field report it.
                if (!chooser->isVisible()) return;
                name->setText(Work(QStringLiteral("src/café 〜.txt")));
                static_cast<QDialog*>(chooser)->accept();
            });
            Click(IDC_BROWSEOLD);
            QCOMPARE(title, QStringLiteral("旧ファイル選択"));
            QCOMPARE(folder, QDir(Work(QStringLiteral("src"))).absolutePath());
            QCOMPARE(types, (QStringList{"*.cpp", "ｿｰｽﾌｧｲﾙ (*.c,*.cpp)", "ﾍﾀﾞｰﾌｧｲﾙ (*.h)",
                                         "ﾊﾞｯｸﾌｧｲﾙ (*.bak)", "テキスト ファイル (*.txt)",
                                         "すべてのﾌｧｲﾙ (*.*)"}));
            QCOMPARE(selected, QStringLiteral("*.cpp"));
            QCOMPARE(background, QColor(192, 192, 192));
            QCOMPARE(name_field, QColor(255, 255, 255));
            // One box for two accepted names: the name with the line break was refused, the second
            // went through without a message.
            QCOMPARE(answerer.seen.size(), size_t{1});
            QVERIFY(answerer.seen[0].text.contains(QStringLiteral("制御文字")));
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), Work(QStringLiteral("src/café 〜.txt")));
            QVERIFY2(!Box(IDC_BACKUP)->isChecked(),
                     "choosing the old file turns the backup option off");
        });
    }

    // The result chooser asks in Japanese before it takes a file that exists: いいえ keeps the
    // chooser open, はい takes the file; a new name is taken without a question.
    void resultChooserAsksBeforeAnExistingFile() {
        WriteAll(Work(QStringLiteral("precious.txt")), "keep\r\n");
        struct Case {
            const char* name;
            const char* answer;  // nullptr: no question
            bool taken;
        };
        const Case cases[] = {
            {"precious.txt", "いいえ", false},
            {"precious.txt", "はい", true},
            {"fresh.txt", nullptr, true},
        };
        Run(SHEETBOX, [&] {
            Type(IDC_RESULTNAME, Work(QStringLiteral("r.txt")));
            // Each round starts with r.txt in the result field, so a file that was taken and one
            // that was turned down can be told apart by the field alone.
            for (const Case& c : cases) {
                const QString name = Work(QString::fromUtf8(c.name));
                // The case without a question gets an answerer too. It would record an unexpected
                // box and so make the count of 0 below fail.
                BoxAnswerer answerer(c.answer ? QString::fromUtf8(c.answer) : QStringLiteral("OK"));
                bool still_open = false;
                QTimer::singleShot(50, [&] {
                    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    if (chooser == nullptr) return;
                    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                    static_cast<QDialog*>(chooser)->accept();
                    // accept() returns only after the question has been answered, so visibility
                    // now tells the outcome: still open after いいえ, closed after はい. An open
                    // chooser is rejected so that Click can return.
                    still_open = chooser->isVisible();
                    if (still_open) chooser->reject();
                });
                Click(IDC_BROWSERESULT);
                QCOMPARE(answerer.seen.size(), size_t{c.answer ? 1u : 0u});
                if (c.answer) {
                    const auto& box = answerer.seen[0];
                    QCOMPARE(box.title, QStringLiteral("出力ファイル入力"));
                    QVERIFY2(box.text.contains(QStringLiteral("precious.txt")),
                             qPrintable(box.text));
                    QVERIFY2(box.text.contains(QStringLiteral("既に存在します")),
                             qPrintable(box.text));
                    QCOMPARE(box.buttons.size(), 2);
                    // Compared by their start, because Qt may add a key mark such as "(&Y)" to the
                    // caption.
                    QVERIFY(box.buttons[0].startsWith(QStringLiteral("はい")));
                    QVERIFY(box.buttons[1].startsWith(QStringLiteral("いいえ")));
                }
                QCOMPARE(still_open, !c.taken);
                QCOMPARE(Combo(IDC_RESULTNAME)->currentText(),
                         c.taken ? name : Work(QStringLiteral("r.txt")));
                // After a refusal the field still holds r.txt. After a file was taken, it is put
                // back for the next case.
                if (!c.taken) continue;
                Type(IDC_RESULTNAME, Work(QStringLiteral("r.txt")));
            }
            // Choosing the existing file, even with はい, merely fills in the field; its content
            // must be untouched.
            QCOMPARE(ReadAll(Work(QStringLiteral("precious.txt"))), std::string("keep\r\n"));
        });
    }

    // qimw OLD NEW RESULT fills the fields as if typed (relative names made absolute, nothing in
    // the histories yet); with --run the dialog presses Execute once it is up.
    void commandLineFillsTheFieldsAndRunPressesExecute() {
        WriteAll(Work(QStringLiteral("old.txt")), "one\r\ntwo\r\n");
        WriteAll(Work(QStringLiteral("新.txt")), "one\r\n2\r\n");
        // The folder has to be made first, as writing the profile by hand does not create it. The
        // stored entry and B_FLAG=1 let the test tell values from the profile apart from those of
        // the command line.
        QDir(config_->path()).mkpath(QStringLiteral("qimw"));
        WriteAll(Profile(),
                 "[FILEINFO]\r\nFNNEW0=/elsewhere/kept.txt\r\n[OPTIONINFO]\r\nB_FLAG=1\r\n");
        const QString cwd = QDir::currentPath();
        // Relative names are resolved against the current folder, so it is moved to the work
        // folder while the requests are built and run, and put back afterwards.
        QDir::setCurrent(work_->path());
        // Builds a new request for each dialog. A result of ParseCommandLine that tests true means
        // that the arguments did not give a request to start with.
        auto request = [](bool run) {
            qimw::StartRequest r;
            std::ostringstream out, err;
            // A name in double quotes stands without them.
            std::vector<std::string> args{"old.txt", "\"新.txt\"", "result.txt"};
            if (run) args.insert(args.begin(), "--run");
            if (qimw::ParseCommandLine(args, r, out, err)) qWarning("not parsed");
            return r;
        };
        qimw::SetStartRequest(request(false));
        Run(SHEETBOX, [this] {
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), Work(QStringLiteral("old.txt")));
            QCOMPARE(Combo(IDC_NEWNAME)->currentText(), Work(QStringLiteral("新.txt")));
            QCOMPARE(Combo(IDC_RESULTNAME)->currentText(), Work(QStringLiteral("result.txt")));
            // The name from the command line stands in the field but not in the list, which holds
            // just the entry from the profile. After the run with --run it is the first of two.
            QCOMPARE(Combo(IDC_NEWNAME)->count(), 1);
            QCOMPARE(Combo(IDC_NEWNAME)->itemText(0), QStringLiteral("/elsewhere/kept.txt"));
            QVERIFY2(!Box(IDC_BACKUP)->isChecked(), "a named old file is the one compared");
            // Gives a run that should not happen the time to write its result before its absence
            // is checked.
            QTest::qWait(50);
            QVERIFY2(!QFile::exists(Work(QStringLiteral("result.txt"))), "no run without --run");
            Key(Qt::Key_Escape);
        });
        // The box was shown clear, but the dialog was cancelled, so the stored flag is unchanged.
        QVERIFY(ReadAll(Profile()).find("B_FLAG=1") != std::string::npos);
        qimw::SetStartRequest(request(true));
        Run(SHEETBOX, [this] {
            // The run starts by itself once the dialog is up, so the script waits for its result
            // instead of clicking anything.
            QTRY_VERIFY(QFile::exists(Work(QStringLiteral("result.txt"))));
            QCOMPARE(Combo(IDC_NEWNAME)->itemText(0), Work(QStringLiteral("新.txt")));
            QCOMPARE(Combo(IDC_NEWNAME)->count(), 2);
            Key(Qt::Key_Escape);
        });
        QDir::setCurrent(cwd);
        QCOMPARE(ReadAll(Work(QStringLiteral("result.txt"))),
                 std::string("!DL     2.      > two\r\n!AD          2. > 2\r\n"));
        // The request is used once: the next dialog opens with the stored history.
        Run(SHEETBOX, [this] {
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), Work(QStringLiteral("old.txt")));
            QCOMPARE(Combo(IDC_RESULTNAME)->currentText(), Work(QStringLiteral("result.txt")));
            QVERIFY(!Box(IDC_BACKUP)->isChecked());
        });
    }

    // Whatever the locale (the test runs under LC_ALL=C), the chooser speaks Japanese, shows its
    // name, size and date columns uncut and stands over the middle of the dialog.
    void choosersAreJapaneseUncutAndCentred() {
        QDir(work_->path()).mkpath(QStringLiteral("src"));
        // 651 * 1024 + 17 = 666,641 bytes, which gives the size column a wide text; together with
        // the long Japanese name it makes columns that are too narrow show up.
        WriteAll(Work(QStringLiteral("src/big.txt")), std::string(651 * 1024 + 17, 'x'));
        WriteAll(Work(QStringLiteral("src/表示されるファイルの名前.txt")), "y\n");
        Run(SHEETBOX, [this] {
            // Moves the dialog to a known place before its centre is taken, so a chooser that is
            // simply centred on the screen need not pass for one centred on the dialog.
            Dialog()->move(500, 300);
            Type(IDC_NEWNAME, Work(QStringLiteral("src/big.txt")));
            QString name_label;
            QStringList cut;
            QPoint centre, dialog_centre = Dialog()->frameGeometry().center();
            QRect screen, chooser_frame;
            bool loaded = false;
            QTimer::singleShot(50, [&] {
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (chooser == nullptr) return;
                name_label = chooser->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
                auto* tree = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
                // Qt's file system model fills in its rows in the background. Column widths mean
                // nothing before both files are listed, and the short wait after this lets the
                // view settle.
                loaded = QTest::qWaitFor(
                    [tree] { return tree->model()->rowCount(tree->rootIndex()) >= 2; });
                QTest::qWait(50);
                // Name, size and date; column 2, the type, may be cut. A column counts as cut if
                // its content needs more than its width or if its right edge lies outside the
                // viewport.
                for (int column : {0, 1, 3}) {
                    // sizeHintForColumn is protected in QTreeView but public in QAbstractItemView,
                    // hence the cast.
                    int needed = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column);
                    if (needed > tree->columnWidth(column) ||
                        tree->columnViewportPosition(column) + tree->columnWidth(column) >
                            tree->viewport()->width())
                        cut << QString::number(column);
                }
                centre = chooser->frameGeometry().center();
                chooser_frame = chooser->frameGeometry();
                screen = chooser->screen()->availableGeometry();
                chooser->reject();
            });
            Click(IDC_BROWSENEW);
            QVERIFY2(name_label != QStringLiteral("File &name:"), qPrintable(name_label));
            // The label must hold at least one kana or CJK ideograph, so any Japanese wording
            // passes while untranslated text in Latin letters fails.
            QVERIFY2(name_label.contains(QRegularExpression(
                         QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"))),
                     qPrintable(name_label));
            QVERIFY(loaded);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(',')));
            // Over the dialog's centre, as far as the screen lets it.
            QRect wanted(QPoint(), chooser_frame.size());
            wanted.moveCenter(dialog_centre);
            // QRect::right() is left + width - 1, hence the + 1. With a screen from 0 to 799 and a
            // chooser 600 wide, left may be at most 799 - 600 + 1 = 200. std::clamp needs its
            // lower bound not above the upper one, so the chooser has to fit on the screen.
            wanted.moveLeft(
                std::clamp(wanted.left(), screen.left(), screen.right() - wanted.width() + 1));
            wanted.moveTop(
                std::clamp(wanted.top(), screen.top(), screen.bottom() - wanted.height() + 1));
            // (within the width of a window frame, which the chooser gets only when shown)
            QVERIFY2((chooser_frame.center() - wanted.center()).manhattanLength() <= 6,
                     qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
            QVERIFY(screen.contains(chooser_frame));
            Key(Qt::Key_Escape);
        });
    }

    // The comparison itself succeeds; just the start of the editor afterwards fails. So one box is
    // expected, owned by the dialog, and the result file must exist all the same.
    void editorThatCannotStartGetsAStopBox() {
        WriteAll(Work(QStringLiteral("old.txt")), "a\r\n");
        WriteAll(Work(QStringLiteral("new.txt")), "b\r\n");
        const QString editor = Work(QStringLiteral("no-such-editor"));
        BoxAnswerer answerer(QStringLiteral("OK"));
        Run(SHEETBOX, [&] {
            Type(IDC_OLDNAME, Work(QStringLiteral("old.txt")));
            Type(IDC_NEWNAME, Work(QStringLiteral("new.txt")));
            Type(IDC_RESULTNAME, Work(QStringLiteral("result.txt")));
            Type(IDC_EDITOR, editor);
            Click(IDC_EDITORBOX);
            Click(IDC_EXECUTE);
            QCOMPARE(answerer.seen.size(), size_t{1});
            QCOMPARE(answerer.seen[0].title, QStringLiteral("エディタ起動"));
            QCOMPARE(answerer.seen[0].text, QStringLiteral("QIMW : エディタ(%1)が起動出来ません\n"
                                                           "そのようなファイルはありません")
                                                .arg(editor));
            QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
            QCOMPARE(answerer.seen[0].buttons, QStringList{"OK"});
            QVERIFY(answerer.seen[0].owned);
            Key(Qt::Key_Escape);
        });
        QVERIFY(QFile::exists(Work(QStringLiteral("result.txt"))));
    }

    // Names that a code page would turn into others or refuse open from every road into the
    // dialog: typed (in double quotes too), chosen, from the command line and from the history
    // after the dialog opens again. The field and the console title give them back byte for byte.
    void everyNameOpensFromEveryRoad() {
        QDir(work_->path()).mkpath(QStringLiteral("日本語 フォルダ"));
        const QString leaves[] = {
            QStringLiteral("x〜y.txt"),    QStringLiteral("−1.txt"),
            QStringLiteral("～.txt"),      QStringLiteral("café.txt"),
            QStringLiteral("한국어.txt"),  QStringLiteral("😀.txt"),
            QStringLiteral("a blank.txt"), QStringLiteral("日本語 フォルダ/旧 ファイル.txt")};
        const QString new_name = Work(QStringLiteral("新 ファイル.txt"));
        WriteAll(new_name, "one\r\nnew\r\n");
        const std::string listing = "!DL     2.      > old\r\n!AD          2. > new\r\n";
        BoxAnswerer answerer(QStringLiteral("OK"));
        // Reads the field as the program does, through GetDlgItemText, so it gives the raw bytes,
        // where currentText gives what is displayed.
        auto field_bytes = [this](int id) {
            char buf[kNameMax + 2];
            GetDlgItemText(dlg_, id, buf, sizeof buf);
            return std::string(buf);
        };
        // Runs the pair with the old name as the field holds it, and checks what comes back.
        auto execute = [&](const QString& old_name, const QString& result) {
            // Removed first, so that a listing left by an earlier road cannot make this one pass.
            // The old name is deliberately not typed here, since how it got into the field is what
            // is under test.
            QFile::remove(result);
            Type(IDC_NEWNAME, new_name);
            Type(IDC_RESULTNAME, result);
            // Clicked only when it is clear: the box may already be checked from an earlier run,
            // and a second click would turn it off.
            if (!Box(IDC_CONSOLE)->isChecked()) Click(IDC_CONSOLE);
            Click(IDC_EXECUTE);
            QCOMPARE(ReadAll(result), listing);
            QCOMPARE(field_bytes(IDC_OLDNAME), old_name.toStdString());
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), old_name);
            // The title shows the file names without folders: "日本語 フォルダ/旧 ファイル.txt" appears as "旧
            // ファイル.txt".
            QCOMPARE(backend_->ConsoleWidget()->windowTitle(),
                     "QIM - " + QFileInfo(old_name).fileName() + " : 新 ファイル.txt");
        };
        for (const QString& leaf : leaves) {
            const QString old_name = Work(leaf), result = Work(QStringLiteral("result.txt"));
            WriteAll(old_name, "one\r\nold\r\n");
            Run(SHEETBOX, [&] {
                // Two leading blanks and double quotes. After the run the field must hold the bare
                // name, which execute checks byte for byte.
                Type(IDC_OLDNAME, "  \"" + old_name + "\"");
                execute(old_name, result);
                Type(IDC_OLDNAME, old_name);
                execute(old_name, result);
                // Emptied so that the name seen afterwards can have come from nowhere but the
                // chooser.
                Type(IDC_OLDNAME, QString());
                // Tries again every 20 ms until the chooser is up. It captures itself by
                // reference, which holds because Click below does not return before the chooser
                // has closed.
                std::function<void()> choose = [&] {
                    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    if (chooser == nullptr) return QTimer::singleShot(20, choose);
                    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                        ->setText(old_name);
                    static_cast<QDialog*>(chooser)->accept();
                    if (chooser->isVisible()) {
                        qWarning("the chooser refused %s", qPrintable(old_name));
                        // Rejected so that Click can return; execute then fails on the empty old
                        // name instead of the test hanging.
                        chooser->reject();
                    }
                };
                QTimer::singleShot(20, choose);
                Click(IDC_BROWSEOLD);
                execute(old_name, result);
                Key(Qt::Key_Escape);
            });
            // A new dialog with nothing typed for the old name: the field is filled from the
            // history that the previous run stored.
            Run(SHEETBOX, [&] {
                QCOMPARE(Combo(IDC_OLDNAME)->itemText(0), old_name);
                execute(old_name, result);
                Key(Qt::Key_Escape);
            });
            qimw::StartRequest request;
            std::ostringstream out, err;
            QVERIFY(!qimw::ParseCommandLine({old_name.toStdString()}, request, out, err));
            qimw::SetStartRequest(request);
            Run(SHEETBOX, [&] {
                execute(old_name, result);
                Key(Qt::Key_Escape);
            });
        }
        // Checked once for all names and all roads; a single unexpected box anywhere above would
        // be counted here.
        QCOMPARE(answerer.seen.size(), size_t{0});
        // A name of bytes that are not UTF-8 is shown with U+FFFD and opened as its bytes.
        const std::string odd = (work_->path() + "/odd-").toStdString() + "\xFF.txt";
        // Written directly instead of through WriteAll, whose QString parameter could not carry
        // the byte 0xFF.
        std::ofstream(odd, std::ios::binary) << "one\r\nold\r\n";
        qimw::StartRequest request;
        std::ostringstream out, err;
        QVERIFY(!qimw::ParseCommandLine({odd}, request, out, err));
        qimw::SetStartRequest(request);
        Run(SHEETBOX, [&] {
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), Work(QStringLiteral("odd-\uFFFD.txt")));
            // The field displays a replacement character, yet reading it gives the original byte,
            // so the run below opens the right file.
            QCOMPARE(field_bytes(IDC_OLDNAME), odd);
            Type(IDC_NEWNAME, new_name);
            Type(IDC_RESULTNAME, Work(QStringLiteral("odd result.txt")));
            Click(IDC_EXECUTE);
            QCOMPARE(ReadAll(Work(QStringLiteral("odd result.txt"))), listing);
            QCOMPARE(answerer.seen.size(), size_t{0});
            Key(Qt::Key_Escape);
        });
        std::remove(odd.c_str());  // Qt cannot name it to remove it with the folder
    }

    // Names of the longest the host takes, typed, chosen and stored, back whole when the dialog
    // opens again; a longer one, chosen or derived, gets the dialog's stop box.
    void longNamesGoWholeFromTheFieldsToTheRunAndBack() {
        // Folders of 101 characters, slash included, are added until the path has between kNameMax
        // - 200 and kNameMax - 100 characters. The leaves built below are then 98 to 200
        // characters long, which is positive and within the usual limit of 255 for one name. All
        // is ASCII, so characters and bytes agree.
        QString deep = work_->path();
        while (deep.size() < kNameMax - 200) deep += QLatin1Char('/') + QString(100, 'd');
        QVERIFY(QDir().mkpath(deep));
        // Gives a path of exactly size characters: the slash is already counted in name.size(),
        // and the 4 stands for ".txt".
        auto named = [&](char fill, int size) {
            QString name = deep + QLatin1Char('/');
            return name + QString(size - name.size() - 4, QLatin1Char(fill)) + ".txt";
        };
        const QString old_name = named('o', kNameMax), new_name = named('n', kNameMax - 1),
                      result = named('r', kNameMax);
        // A folder that exists and a leaf that make a name one byte too long for the dialog.
        const QString over = named('z', kNameMax + 1);
        WriteAll(old_name, "one\r\nold\r\n");
        WriteAll(new_name, "one\r\nnew\r\n");
        const std::string listing = "!DL     2.      > old\r\n!AD          2. > new\r\n";
        const QString too_long =
            QStringLiteral("QIMW : 結果ファイル名が長すぎます（%1 バイトまで）");
        BoxAnswerer answerer(QStringLiteral("OK"));
        // Takes name into the inner lambda by value, because the timer fires after this function
        // has returned. To be called before the click that opens the chooser.
        auto choose = [](const QString& name) {
            QTimer::singleShot(50, [name] {
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (chooser == nullptr) return;
                chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                static_cast<QDialog*>(chooser)->accept();
            });
        };
        Run(SHEETBOX, [&] {
            Type(IDC_OLDNAME, old_name);
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), old_name);
            choose(new_name);
            Click(IDC_BROWSENEW);
            QCOMPARE(Combo(IDC_NEWNAME)->currentText(), new_name);
            // The file does not exist, so the chooser asks nothing and closes. It is the dialog
            // that refuses the name, and it leaves the result field empty.
            choose(over);
            Click(IDC_BROWSERESULT);
            QCOMPARE(answerer.seen.size(), size_t{1});
            QCOMPARE(answerer.seen[0].title, QStringLiteral("ファイル名エラー"));
            QCOMPARE(answerer.seen[0].text, too_long.arg(kNameMax));
            QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
            QCOMPARE(Combo(IDC_RESULTNAME)->currentText(), QString());
            Type(IDC_RESULTNAME, result);
            Click(IDC_EXECUTE);
            QCOMPARE(answerer.seen.size(), size_t{1});
            Key(Qt::Key_Escape);
        });
        QCOMPARE(ReadAll(result), listing);
        // Removed so that the second dialog's run has to write the listing again from the names it
        // read back.
        QFile::remove(result);
        Run(SHEETBOX, [&] {
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), old_name);
            QCOMPARE(Combo(IDC_NEWNAME)->currentText(), new_name);
            QCOMPARE(Combo(IDC_RESULTNAME)->currentText(), result);
            Click(IDC_EXECUTE);
            QCOMPARE(ReadAll(result), listing);
            // The backup name of the longest name ending in '.' would be three bytes longer.
            Type(IDC_NEWNAME, QString(kNameMax - 1, QLatin1Char('b')) + QLatin1Char('.'));
            // Now checked, so the run needs a backup name. The dot is replaced by ".BAK": kNameMax
            // - 1 + 4 = kNameMax + 3, which is refused before anything is run or stored.
            Click(IDC_BACKUP);
            Click(IDC_EXECUTE);
            QCOMPARE(answerer.seen.size(), size_t{2});
            QCOMPARE(answerer.seen[1].title, QStringLiteral("ファイル名エラー"));
            QVERIFY(answerer.seen[1].owned);
            QVERIFY(
                answerer.seen[1].text.startsWith(QStringLiteral("QIMW : バックアップファイル名(")));
            QTRY_COMPARE(FocusedId(), IDC_NEWNAME);
            QCOMPARE(Combo(IDC_OLDNAME)->itemText(0), old_name);  // nothing moved
            Key(Qt::Key_Escape);
        });
        // A stored name too long to hold is left out, with a box while the dialog opens.
        WriteAll(Profile(), "[FILEINFO]\nFNOLD0=" + std::string(kNameMax + 1, 'x') + "\n");
        Run(SHEETBOX, [&] {
            // Run holds the script back until the opening box has been answered, so the third box
            // is already recorded at this point.
            QCOMPARE(answerer.seen.size(), size_t{3});
            QVERIFY(answerer.seen[2].text.contains(QStringLiteral("FNOLD0")));
            QCOMPARE(Combo(IDC_OLDNAME)->currentText(), QString());
            Key(Qt::Key_Escape);
        });
    }

    // Called with no dialog, owner or caption. A null caption gives the title "エラー", and the text
    // of the button pressed decides the returned id.
    void messageBoxesAreModalWithTheStopIcon() {
        BoxAnswerer answerer(QStringLiteral("再試行(&R)"));
        QCOMPARE(MessageBox(nullptr, "QIMW : 読めません", nullptr, MB_ICONSTOP | MB_RETRYCANCEL),
                 IDRETRY);
        QCOMPARE(answerer.seen.size(), size_t{1});
        QCOMPARE(answerer.seen[0].title, QStringLiteral("エラー"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("QIMW : 読めません"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen[0].buttons, (QStringList{"再試行(&R)", "キャンセル"}));
    }

    // The whole road: names typed, a failed run answered, a successful one stored, the listing in
    // the console window, which outlives the dialog and ends the program when closed.
    void executeRunsStoresAndShowsTheListing() {
        WriteAll(Work(QStringLiteral("old.txt")), "one\r\n" + Cp932("旧い行") + "\r\nthree\r\n");
        WriteAll(Work(QStringLiteral("新.txt")), "one\r\n" + Cp932("新しい行") + "\r\nthree\r\n");
        const QString result = Work(QStringLiteral("result.txt"));
        BoxAnswerer answerer(QStringLiteral("OK"));
        INT_PTR ended = Run(SHEETBOX, [&] {
            Type(IDC_OLDNAME, Work(QStringLiteral("old.txt")));
            Type(IDC_NEWNAME, Work(QStringLiteral("missing.txt")));
            Type(IDC_RESULTNAME, result);
            Click(IDC_CONSOLE);
            Click(IDC_EXECUTE);
            // A missing new file raises two boxes, one for the file and one for the failed read.
            // The run stores nothing, so the profile does not exist yet.
            QCOMPARE(answerer.seen.size(), size_t{2});
            QVERIFY(answerer.seen[0].text.contains(QStringLiteral("見つかりません")));
            QVERIFY(answerer.seen[0].owned);
            QCOMPARE(answerer.seen[1].text, QStringLiteral("新ファイル読み込みエラー"));
            QCOMPARE(answerer.seen[1].icon, QMessageBox::Critical);
            QVERIFY(!QFile::exists(Profile()));

            Type(IDC_NEWNAME, Work(QStringLiteral("新.txt")));
            Click(IDC_EXECUTE);
            QCOMPARE(answerer.seen.size(), size_t{2});
            QVERIFY2(QApplication::overrideCursor() == nullptr, "the hourglass is gone");
            QVERIFY2(!backend_->ConsoleWidget()->isActiveWindow(), "the console takes no focus");
            // Two runs with different new names leave two entries in the list, the latest one
            // first.
            QCOMPARE(Combo(IDC_NEWNAME)->count(), 2);
            QCOMPARE(Combo(IDC_NEWNAME)->itemText(0), Work(QStringLiteral("新.txt")));
            Key(Qt::Key_Escape);
        });
        QCOMPARE(ended, INT_PTR{IDCANCEL});

        // Box 105 starts checked without a profile: differences only.
        QCOMPARE(ReadAll(result), "!DL     2.      > " + Cp932("旧い行") +
                                      "\r\n!AD          2. > " + Cp932("新しい行") + "\r\n");
        // Takes the part before the first "=" of each line, so section headers drop out. Expected
        // are 3 * 10 history keys, empty slots included, and then 7 options, 37 keys in this fixed
        // order.
        QStringList keys;
        for (const QString& line : QString::fromStdString(ReadAll(Profile())).split('\n'))
            if (line.contains('=')) keys << line.section('=', 0, 0);
        QStringList expected;
        for (const char* history : {"FNOLD", "FNNEW", "FNOUT"})
            for (int i = 0; i < 10; ++i) expected << QString("%1%2").arg(history).arg(i);
        expected << "PA_FLAG"
                 << "S_FLAG"
                 << "W_FLAG"
                 << "E_FLAG"
                 << "EDITOR"
                 << "B_FLAG"
                 << "R_FLAG";
        QCOMPARE(keys, expected);
        // Names are stored as they are, in UTF-8.
        QVERIFY(ReadAll(Profile()).find("FNNEW0=" + Work(QStringLiteral("新.txt")).toStdString() +
                                        "\n") != std::string::npos);

        QVERIFY2(backend_->ConsoleIsOpen(), "the console window outlives the dialog");
        auto* view = backend_->ConsoleWidget()->findChild<QPlainTextEdit*>();
        // The console takes in its text in batches through the event loop, so the test waits. The
        // file has code page 932 bytes, the window the decoded characters.
        QTRY_VERIFY(view->toPlainText().contains(QStringLiteral("!DL     2.      > 旧い行\n")));
        QVERIFY(view->toPlainText().endsWith(QString(77, '-') + "QIM\n\n"));
        // RunWhileConsoleOpen blocks until the window is closed, so the closing has to be queued
        // before it. The tests that follow end the same way.
        QTimer::singleShot(0, [this] { backend_->ConsoleWidget()->close(); });
        backend_->RunWhileConsoleOpen();
        QVERIFY(!backend_->ConsoleIsOpen());
    }

    void consoleAppendsInBatchesAndDecodesWholeCharacters() {
        ConsoleOpen();
        auto* view = backend_->ConsoleWidget()->findChild<QPlainTextEdit*>();
        // The window is shared with the earlier tests and still holds their text, which would
        // spoil the counts of blocks.
        view->clear();
        std::string line = Cp932("表示") + "\n";
        ConsoleWrite(std::string_view(line).substr(0, 1));  // a lead byte alone
        ConsoleWrite(std::string_view(line).substr(1));
        for (int i = 0; i < 33000; ++i) ConsoleWrite(line);
        // No event loop has run since the writes, so the document is still one empty block
        // although 33,001 lines have been handed over.
        QCOMPARE(view->document()->blockCount(), 1);  // nothing is shown line by line
        // One line written in two parts and 33,000 whole ones, plus the empty block after the last
        // line end. The first block also shows that the two halves of a character split between
        // writes were joined.
        QTRY_COMPARE(view->document()->blockCount(), 33002);
        QCOMPARE(view->document()->firstBlock().text(), QStringLiteral("表示"));
        QTimer::singleShot(0, [this] { backend_->ConsoleWidget()->close(); });
        backend_->RunWhileConsoleOpen();
    }

    // Closed while the dialog runs, the console only hides: the next run shows it again with what
    // it held, titled by the pair last compared. Once the dialog has ended, closing it ends the
    // program.
    void consoleHidesWhileTheDialogRunsAndComesBack() {
        WriteAll(Work(QStringLiteral("old.txt")), "same\r\nfirst old\r\n");
        WriteAll(Work(QStringLiteral("new.txt")), "same\r\nfirst new\r\n");
        WriteAll(Work(QStringLiteral("次.txt")), "same\r\nsecond new\r\n");
        // Declared outside the script because the window is still used after the dialog has ended.
        QWidget* console = nullptr;
        QPlainTextEdit* view = nullptr;
        Run(SHEETBOX, [&] {
            Type(IDC_OLDNAME, Work(QStringLiteral("old.txt")));
            Type(IDC_NEWNAME, Work(QStringLiteral("new.txt")));
            Click(IDC_CONSOLE);
            Click(IDC_EXECUTE);
            console = backend_->ConsoleWidget();
            view = console->findChild<QPlainTextEdit*>();
            QVERIFY(console->isVisible());
            QCOMPARE(console->windowTitle(), QStringLiteral("QIM - old.txt : new.txt"));
            console->close();
            // Lets the event loop run, so that if closing the console ended the dialog or the
            // program it would show here.
            QTest::qWait(20);
            QVERIFY2(Dialog() != nullptr, "the dialog goes on");
            QVERIFY(!console->isVisible());
            QVERIFY(!backend_->ConsoleIsOpen());

            Type(IDC_NEWNAME, Work(QStringLiteral("次.txt")));
            Click(IDC_EXECUTE);
            QVERIFY(console->isVisible());
            QCOMPARE(console->windowTitle(), QStringLiteral("QIM - old.txt : 次.txt"));
            QTRY_VERIFY(view->toPlainText().contains(QStringLiteral("> second new\n")));
            QVERIFY2(view->toPlainText().contains(QStringLiteral("> first new\n")),
                     "what the window held is still there");
            // A run that fails leaves the title to the pair last listed.
            Type(IDC_NEWNAME, Work(QStringLiteral("missing.txt")));
            BoxAnswerer answerer(QStringLiteral("OK"));
            Click(IDC_EXECUTE);
            QCOMPARE(console->windowTitle(), QStringLiteral("QIM - old.txt : 次.txt"));
            Key(Qt::Key_Escape);
        });
        // Escape ended the dialog but left the console open; from now on closing it lets
        // RunWhileConsoleOpen return.
        QVERIFY(backend_->ConsoleIsOpen());
        QTimer::singleShot(0, [console] { console->close(); });
        backend_->RunWhileConsoleOpen();
        QVERIFY(!backend_->ConsoleIsOpen());
    }

    // The colours are the blocks' own formats; the text and the listing's bytes stay as written.
    void consoleShowsDeletedAndAddedLinesOnColour() {
        ConsoleOpen();
        auto* view = backend_->ConsoleWidget()->findChild<QPlainTextEdit*>();
        view->clear();
        // The sixth line has "!DL" in its text and not at the start, so it must stay without
        // colour.
        const std::vector<std::string> lines = {
            "             1. > same\n", "!DL     2.      > " + Cp932("旧") + "\n",
            "!DL     3.      > gone\n", "!AD          2. > " + Cp932("新") + "\n",
            "!DL     4.      > back\n", "             5. > !DL not a mark\n",
            "!AD          6. > new\n"};
        for (const std::string& line : lines) ConsoleWrite(line);
        ConsoleWrite(std::string(77, '-') + "QIM\n\n");
        // Seven lines, the dashes with "QIM", an empty line and the empty block after the last
        // line end make 10. The table below covers the first nine.
        QTRY_COMPARE(view->document()->blockCount(), 10);
        const QColor red(255, 222, 222), green(222, 255, 222);
        const std::vector<std::optional<QColor>> expected = {
            std::nullopt, red, red, green, red, std::nullopt, green, std::nullopt, std::nullopt};
        for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
            QTextBlock block = view->document()->findBlockByNumber(i);
            QBrush ground = block.blockFormat().background();
            if (expected[i]) {
                QCOMPARE(ground.color(), *expected[i]);
            } else {
                // An uncoloured block has no brush at all, as opposed to one painted in the
                // window's own background colour.
                QVERIFY2(ground.style() == Qt::NoBrush, qPrintable(block.text()));
            }
        }
        QCOMPARE(view->document()->findBlockByNumber(1).text(),
                 QStringLiteral("!DL     2.      > 旧"));
        view->selectAll();
        // The selection's plain text, as a user would copy it, must carry no trace of the colours.
        QVERIFY(view->textCursor().selection().toPlainText().startsWith(
            QStringLiteral("             1. > same\n!DL     2.      > 旧\n")));
        QTimer::singleShot(0, [this] { backend_->ConsoleWidget()->close(); });
        backend_->RunWhileConsoleOpen();
    }

    // Ctrl+F finds text (Enter the next, round the end), Ctrl+S saves the listing with its own
    // bytes and CR LF line ends, Ctrl++ and Ctrl+- change the font size.
    void consoleFindsSavesAndZooms() {
        ConsoleOpen();
        QWidget* console = backend_->ConsoleWidget();
        auto* view = console->findChild<QPlainTextEdit*>();
        view->clear();
        const std::string listing = "!DL     1.      > needle one\n" +
                                    Cp932("             2. > 針") + "\n!AD          3. > " +
                                    std::string("\xE9\x87\x9D") + " needle two\n";
        // The text is split at the first 0xE9, where the UTF-8 form of 針 begins. What comes before
        // is written in the default encoding, the rest is marked as UTF-8, so one line is made up
        // of both.
        ConsoleWrite(listing.substr(0, listing.find('\xE9')));
        ConsoleWrite(listing.substr(listing.find('\xE9')), TextEncoding::kUtf8);
        QTRY_VERIFY(view->toPlainText().contains(QStringLiteral("針 needle two")));
        // The search goes from the cursor, so it is put at the top to make the first match the one
        // in block 0.
        view->moveCursor(QTextCursor::Start);

        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        auto* field = console->findChild<QLineEdit*>();
        QVERIFY(field->isVisible());
        QTest::keyClicks(field, QStringLiteral("needle"));
        auto line_of = [view] { return view->textCursor().block().blockNumber(); };
        // Found while typing, before Enter was pressed. The word stands in blocks 0 and 2, so
        // Enter goes to 2 and then round to 0, and Shift+Enter goes backwards round to 2.
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("needle"));
        QCOMPARE(line_of(), 0);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(line_of(), 2);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(line_of(), 0);
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(line_of(), 2);
        // Text that is not there leaves the selection and says so.
        Commit(field, QStringLiteral("針"));
        // Commit appended to what the field held, so the search was for "needle針", which occurs
        // nowhere.
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("needle"));
        QStringList said;
        for (QLabel* label : console->findChildren<QLabel*>()) said << label->text();
        QVERIFY2(said.contains(QStringLiteral("見つかりません")), qPrintable(said.join('|')));
        // Japanese text, in either encoding of the listing.
        field->clear();
        // Block 1 has 針 at the end of its line, so the match with " need" after it can only be in
        // block 2.
        Commit(field, QStringLiteral("針 need"));
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("針 need"));
        QCOMPARE(line_of(), 2);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!field->isVisible());

        const QString saved = Work(QStringLiteral("listing.txt"));
        QString title;
        bool date_shown = false;
        QTimer::singleShot(50, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr) return;
            title = chooser->windowTitle();
            // Opened as the file choosers are: the date column whole inside the view.
            auto* tree = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
            date_shown = tree && tree->columnViewportPosition(3) + tree->columnWidth(3) <=
                                     tree->viewport()->width();
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(saved);
            static_cast<QDialog*>(chooser)->accept();
        });
        // Returns after the chooser has closed, so the values taken by the timer's callback are
        // ready to be checked.
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(title, QStringLiteral("コンソールの内容を保存"));
        QVERIFY(date_shown);
        std::string crlf;
        // The expected bytes: the listing as written, in both encodings, with each "\n" made into
        // "\r\n".
        for (char c : listing) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // The window holds the listings of the earlier tests' runs above this one.
        std::string file = ReadAll(saved);
        // Guards the subtraction below. Just the tail is compared, since clearing the view does
        // not take the earlier listings out of what is saved.
        QVERIFY(file.size() >= crlf.size());
        QCOMPARE(file.substr(file.size() - crlf.size()), crlf);
        for (std::size_t at = file.find('\n'); at != std::string::npos;
             at = file.find('\n', at + 1))
            QVERIFY2(at > 0 && file[at - 1] == '\r', "every line ends in CR LF");

        int size = view->font().pointSize();
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
        // Ctrl+= enlarges like Ctrl++, so the two keys together add 2 points.
        QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view->font().pointSize(), size + 2);
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view->font().pointSize(), size + 1);
        // More steps than any ordinary font size has points, to show that the size stops at 6 or
        // above and does not run down to zero.
        for (int i = 0; i < 80; ++i) QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(view->font().pointSize() >= 6);
        QTimer::singleShot(0, [console] { console->close(); });
        backend_->RunWhileConsoleOpen();
    }
};

QTEST_MAIN(QtDialogTest)
#include "qt_dialog_tests.moc"
