// The common file dialogs on Qt's own file dialog, so that the hook's colours apply to it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

#include "internal.h"

namespace win::qt {
namespace {

struct Filter {
    QString description;
    QStringList patterns;
};

// Pairs of NUL-terminated strings, a description and a pattern list split at ';', ended by an
// empty string.
std::vector<Filter> ParseFilters(LPCSTR list) {
    std::vector<Filter> filters;
    if (list == nullptr) return filters;
    while (*list != '\0') {
        std::string_view description(list);
        list += description.size() + 1;
        std::string_view pattern(list);
        list += pattern.size() + (pattern.empty() ? 0 : 1);
        Filter f{FromName(description), {}};
        for (const QString& p : FromName(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QString trimmed = p.trimmed();
            // "*.*" stands for every file, also one without a '.'.
            f.patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
        }
        filters.push_back(f);
        if (pattern.empty()) break;
    }
    return filters;
}

// Qt reads a filter's patterns from its last parentheses and, with HideNameFilterDetails, shows
// only what stands before them: so the user sees the platform's description unchanged.
QString QtFilter(const Filter& f) {
    return f.description + QStringLiteral(" (") + f.patterns.join(QLatin1Char(' ')) +
           QStringLiteral(")");
}

class FileDialog : public QFileDialog {
  public:
    FileDialog(QWidget* parent, const OPENFILENAME& ofn, bool save)
        : QFileDialog(parent), ofn_(ofn), save_(save) {}
    std::function<void(QPainter&)> erase;

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (erase) {
            QPainter painter(this);
            erase(painter);
        }
        QFileDialog::paintEvent(event);
    }

    // A name the program could not hold is refused here, so that the user can choose another.
    void accept() override {
        QStringList files = selectedFiles();
        if (files.isEmpty()) return QFileDialog::accept();
        QString name = QDir::toNativeSeparators(files.first());
        QString problem;
        bool control = false;
        for (QChar c : name) control = control || (c.unicode() < 0x20 && c != QLatin1Char('\t'));
        if (control) {
            // A line end in a name would break the profile file the histories are stored in.
            problem = QStringLiteral("このファイル名は改行などの制御文字を含むため使えません。\n%1")
                          .arg(name);
        } else if (ToName(name).size() + 1 > ofn_.nMaxFile) {
            problem = QStringLiteral("ファイル名が長すぎます（%1 バイトまで）。\n%2")
                          .arg(ofn_.nMaxFile - 1)
                          .arg(name);
        } else if ((ofn_.Flags & OFN_PATHMUSTEXIST) && !QFileInfo(name).absoluteDir().exists()) {
            problem =
                QStringLiteral("フォルダがありません。\n%1").arg(QFileInfo(name).absolutePath());
        } else if (!save_ && (ofn_.Flags & OFN_FILEMUSTEXIST) && !QFileInfo(name).isFile()) {
            problem = QStringLiteral("ファイルがありません。\n%1").arg(name);
        }
        if (problem.isEmpty()) return QFileDialog::accept();
        QMessageBox box(QMessageBox::Critical, windowTitle(), problem, QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.exec();
    }

  private:
    const OPENFILENAME& ofn_;
    bool save_;
};

UINT ColourTypeOf(const QWidget* w) {
    if (qobject_cast<const QLineEdit*>(w)) return CTLCOLOR_EDIT;
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable() ? CTLCOLOR_EDIT : CTLCOLOR_LISTBOX;
    if (qobject_cast<const QAbstractItemView*>(w)) return CTLCOLOR_LISTBOX;
    if (qobject_cast<const QAbstractButton*>(w)) return CTLCOLOR_BTN;
    if (qobject_cast<const QLabel*>(w)) return CTLCOLOR_STATIC;
    return 0xFFFF;
}

// What the record asks of the dialog: its mode, title, filters and the selected one, the
// starting folder and the offered name. Returns the filters as the dialog names them.
QStringList SetUp(FileDialog& dialog, const OPENFILENAME& ofn, bool save) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(ofn.Flags & OFN_OVERWRITEPROMPT));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(!save && (ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile);
    if (ofn.lpstrTitle) dialog.setWindowTitle(FromName(ofn.lpstrTitle));

    QStringList names;
    for (const Filter& f : ParseFilters(ofn.lpstrFilter)) names << QtFilter(f);
    if (!names.isEmpty()) {
        dialog.setNameFilters(names);
        DWORD index = ofn.nFilterIndex;
        if (index == 0 || index > static_cast<DWORD>(names.size())) index = 1;
        dialog.selectNameFilter(names[static_cast<int>(index - 1)]);
    }

    // An empty or missing initial folder means the current one.
    QString dir = ofn.lpstrInitialDir ? FromName(ofn.lpstrInitialDir) : QString();
    dialog.setDirectory(!dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QDir::currentPath());
    if (ofn.lpstrFile && *ofn.lpstrFile) dialog.selectFile(FromName(ofn.lpstrFile));
    return names;
}

// The chosen name into the record: lpstrFile, the offsets of the name and its extension, the
// filter in use. false when the name does not fit the buffer.
bool CopyOutChoice(OPENFILENAME& ofn, const QString& name, const QStringList& filters,
                   const QString& selected_filter) {
    std::string bytes = ToName(name);
    if (bytes.size() + 1 > ofn.nMaxFile) return false;
    bytes.copy(ofn.lpstrFile, bytes.size());
    ofn.lpstrFile[bytes.size()] = '\0';
    std::size_t slash = bytes.find_last_of('/');
    std::size_t offset = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = bytes.find_last_of('.');
    ofn.nFileOffset = static_cast<WORD>(offset);
    ofn.nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot >= offset ? dot + 1 : bytes.size());
    int chosen = filters.indexOf(selected_filter);
    if (chosen >= 0) ofn.nFilterIndex = static_cast<DWORD>(chosen + 1);
    return true;
}

// Columns of the chooser's detail view.
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// The part of the screen a window may take, or a null rectangle when it is not known.
QRect ScreenArea(QWidget& window) {
    return window.screen() ? window.screen()->availableGeometry() : QRect();
}

// The window system's frame round a shown window.
QMargins FrameOf(const QWidget& window) {
    QRect inner = window.geometry(), outer = window.frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

// Moves window so that the centre of its frame is at centre, the whole frame inside the screen.
// A window not shown yet has no frame, and its position is that of its inside: it is given the
// frame of like (its owner), which the window manager will put round it.
void CentreAt(QWidget& window, QPoint centre, QMargins like = QMargins()) {
    QMargins frame_margins = window.isVisible() ? QMargins() : like;
    QRect frame(QPoint(), window.frameGeometry().size().grownBy(frame_margins));
    frame.moveCenter(centre);
    QRect area = ScreenArea(window);
    if (!area.isNull()) {
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
        frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    }
    window.move(frame.topLeft() + QPoint(frame_margins.left(), frame_margins.top()));
}

// Widens the chooser, about its centre, until the detail view's columns fit its viewport, as far
// as the screen allows.
void WidenToFit(QFileDialog& dialog, QTreeView& tree, QMargins like) {
    for (int round = 0; round < 3; ++round) {
        if (QLayout* layout = dialog.layout()) layout->activate();
        int columns = tree.header()->length();
        int deficit = columns - tree.viewport()->width();
        QRect area = ScreenArea(dialog);
        int frame = dialog.isVisible() ? 0 : like.left() + like.right();
        int room = area.isNull() ? deficit : area.width() - dialog.frameGeometry().width() - frame;
        int grow = std::min(deficit, room);
        if (grow <= 0) return;
        QPoint centre = dialog.frameGeometry().center();
        dialog.resize(dialog.width() + grow, dialog.height());
        CentreAt(dialog, centre, like);
    }
}

}  // namespace

void ArrangeFileDialog(QFileDialog& dialog, QWidget* owner) {
    QFontMetrics metrics(dialog.font());
    QMargins like = owner ? FrameOf(*owner) : QMargins();
    dialog.resize(dialog.sizeHint().expandedTo(dialog.size()) +
                  QSize(0, metrics.lineSpacing() * 8));
    if (QRect area = ScreenArea(dialog); !area.isNull()) {
        dialog.resize(dialog.size().boundedTo(area.size().shrunkBy(like)));
    }
    QPoint centre = owner ? owner->frameGeometry().center() : ScreenArea(dialog).center();
    CentreAt(dialog, centre, like);
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree == nullptr) return;
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    // Room for the margins of a cell and the header's sort mark.
    int pad = 3 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 24;
    // The file system model writes sizes and dates in the system's locale.
    QLocale system = QLocale::system();
    auto fit = [&](int column, const QString& sample, int more = 0) {
        header->resizeSection(column, std::max(header->sectionSizeHint(column),
                                               metrics.horizontalAdvance(sample) + pad + more));
    };
    fit(kNameColumn, QString(30, QLatin1Char('n')),
        tree->iconSize().isValid() ? tree->iconSize().width() : 16);
    fit(kSizeColumn, system.formattedDataSize(1023LL * 1024 * 1000) + QStringLiteral("00"));
    fit(kTypeColumn, QString(16, QLatin1Char('n')));
    fit(kDateColumn,
        system.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat));
    // On a narrow screen the type is what gets cut, not the date.
    // (The order is set whatever the dialog restored from its last use.)
    const int order[] = {kNameColumn, kSizeColumn, kDateColumn, kTypeColumn};
    for (int at = 0; at < 4 && at < header->count(); ++at)
        header->moveSection(header->visualIndex(order[at]), at);
    WidenToFit(dialog, *tree, like);
    // The folder is listed later: a column whose contents are wider grows to them (a name up to
    // half the view), and the chooser with it.
    if (auto* model = qobject_cast<QFileSystemModel*>(tree->model())) {
        QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree, &dialog, like] {
            for (int column : {kNameColumn, kSizeColumn, kDateColumn}) {
                // Asked as a view: QTreeView keeps its answer protected.
                int wanted = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column);
                if (column == kNameColumn) wanted = std::min(wanted, tree->viewport()->width() / 2);
                if (wanted > tree->columnWidth(column)) tree->setColumnWidth(column, wanted);
            }
            WidenToFit(dialog, *tree, like);
        });
    }
}

// The hook hears WM_INITDIALOG with the record, erases the dialog's background and answers the
// colours of its controls.
void QtBackend::Impl::HookFileDialog(QFileDialog& dialog, HWND handle, OPENFILENAME* ofn,
                                     std::function<void(QPainter&)>& erase) {
    auto hook = ofn->lpfnHook;
    auto proc = [hook, handle](UINT m, WPARAM w, LPARAM l) {
        return static_cast<INT_PTR>(hook(handle, m, w, l));
    };
    hook(handle, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
    erase = [this, proc, handle, &dialog](QPainter& painter) {
        EraseBackground(proc, handle, &dialog, painter);
    };
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        UINT type = ColourTypeOf(child);
        if (type == 0xFFFF) continue;
        QWidget* target = child;
        if (auto* combo = qobject_cast<QComboBox*>(child); combo && combo->isEditable())
            target = combo->lineEdit();
        AskColour(proc, handle, type, target);
    }
}

BOOL QtBackend::Impl::RunFileDialog(OPENFILENAME* ofn, bool save) {
    QWidget* owner = backend.WidgetOf(ofn->hwndOwner);
    FileDialog dialog(owner ? owner->window() : nullptr, *ofn, save);
    QStringList filters = SetUp(dialog, *ofn, save);
    ArrangeFileDialog(dialog, owner ? owner->window() : nullptr);
    HWND handle = Register(&dialog, nullptr, nullptr);
    if ((ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook)
        HookFileDialog(dialog, handle, ofn, dialog.erase);
    int accepted = dialog.exec();
    Unregister(handle);
    QStringList files = dialog.selectedFiles();
    if (accepted != QDialog::Accepted || files.isEmpty() || ofn->lpstrFile == nullptr) return 0;

    QString name = QDir::toNativeSeparators(files.first());
    if (!CopyOutChoice(*ofn, name, filters, dialog.selectedNameFilter())) return 0;
    if (!(ofn->Flags & OFN_NOCHANGEDIR)) QDir::setCurrent(QFileInfo(name).absolutePath());
    return 1;
}

BOOL QtBackend::GetOpenFileName(OPENFILENAME* ofn) { return impl_->RunFileDialog(ofn, false); }
BOOL QtBackend::GetSaveFileName(OPENFILENAME* ofn) { return impl_->RunFileDialog(ofn, true); }

}  // namespace win::qt
