// The console's two views of real comparison runs, read back under the offscreen platform: the
// unified listing's text, grounds and changed characters, the side-by-side rows, moving from one
// change to the next across runs, and the view kept in the profile.
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <fstream>
#include <memory>
#include <string>

#include "console_window.h"
#include "engine.h"
#include "side_by_side_view.h"
#include "win/qt_backend.h"
#include "win/text.h"
#include "win/win.h"

using namespace win;

namespace {

void WriteAll(const QString& name, const std::string& bytes) {
    std::ofstream(name.toStdString(), std::ios::binary) << bytes;
}

std::string Cp932(const QString& text) { return Utf8ToCp932(text.toStdString()).value(); }

// Marks as "start+length colour", one for each range.
QStringList MarksOf(const QList<QTextLayout::FormatRange>& ranges) {
    QStringList out;
    for (const auto& range : ranges)
        out << QStringLiteral("%1+%2 %3")
                   .arg(range.start)
                   .arg(range.length)
                   .arg(range.format.background().color().name());
    return out;
}

// The marks of a block of the unified listing.
QStringList MarksOf(const QTextBlock& block) { return MarksOf(block.layout()->formats()); }

}  // namespace

class ConsoleViewsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<qt::QtBackend> backend_;
    std::unique_ptr<ScopedBackend> installed_;
    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<QTemporaryDir> config_;

    qt::ConsoleWindow* Console() const {
        return static_cast<qt::ConsoleWindow*>(backend_->ConsoleWidget());
    }
    QPlainTextEdit* View() const { return Console()->View(); }
    QString Work(const QString& name) const { return work_->filePath(name); }
    void Compare(const QString& old_name, const QString& new_name, uint16_t all_lines = 1) {
        PA_FLAG = all_lines;
        S_FLAG = 1;
        W_FLAG = 1;
        QCOMPARE(RunComparison(old_name.toStdString().c_str(), new_name.toStdString().c_str(), "",
                               kLineBufferSize),
                 int16_t{0});
    }
    // The block whose text is text, or an invalid one.
    QTextBlock BlockOf(const QString& text) const {
        for (QTextBlock b = View()->document()->begin(); b.isValid(); b = b.next())
            if (b.text() == text) return b;
        return {};
    }
    void MakeBackend() {
        static int argc = 1;
        static char name[] = "console_views_tests";
        static char* argv[] = {name, nullptr};
        backend_ = std::make_unique<qt::QtBackend>(argc, argv);
        installed_ = std::make_unique<ScopedBackend>(backend_.get());
    }
    void DropBackend() {
        if (backend_->ConsoleWidget()) backend_->ConsoleWidget()->close();
        installed_.reset();
        backend_.reset();
    }

  private slots:
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
        MakeBackend();
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
    }
    void cleanup() {
        DropBackend();
        work_.reset();
        config_.reset();
    }

    // A Japanese pair in code page 932: header, lines on their grounds, the changed characters
    // on stronger ones (by whole characters: す る / し た share their lead byte), the summary.
    void unifiedListingShowsHeaderGroundsMarksAndSummary() {
        WriteAll(Work("old.txt"), Cp932("見出し\r\n表示する\r\n残る行\r\n"));
        WriteAll(Work("new.txt"), Cp932("見出し\r\n表示した\r\n残る行\r\n追加\r\n"));
        Compare(Work("old.txt"), Work("new.txt"));
        QTRY_VERIFY(View()->toPlainText().contains(QStringLiteral("削除 1 行・追加 2 行\n")));
        QVERIFY(View()->toPlainText().startsWith(Work("old.txt") + " → " + Work("new.txt") +
                                                 "\n             1. > 見出し\n"));
        const QTextBlock deleted = BlockOf(QStringLiteral("!DL     2.      > 表示する"));
        const QTextBlock added = BlockOf(QStringLiteral("!AD          2. > 表示した"));
        const QTextBlock alone = BlockOf(QStringLiteral("!AD          4. > 追加"));
        QVERIFY(deleted.isValid() && added.isValid() && alone.isValid());
        QCOMPARE(deleted.blockFormat().background().color(), QColor(255, 222, 222));
        QCOMPARE(added.blockFormat().background().color(), QColor(222, 255, 222));
        Console()->show();
        Console()->MarkLinesInSight();
        QCOMPARE(MarksOf(deleted), QStringList{"20+2 #ffb4b4"});
        QCOMPARE(MarksOf(added), QStringList{"20+2 #b4f0b4"});
        // A line that replaces none has no marks.
        QCOMPARE(MarksOf(alone), QStringList{});
        QCOMPARE(BlockOf(QStringLiteral("削除 1 行・追加 2 行")).blockFormat().background().color(),
                 QColor(232, 232, 240));
    }

    // Side by side: old left and new right with their numbers, the deleted run facing the added
    // run, blank filler, the marks; identical files say so.
    void sideBySideRowsFaceTheReplacedLines() {
        WriteAll(Work("old.txt"), "same\nold one ✓\nold two\nkept\n");
        WriteAll(Work("new.txt"), "same\nnew one ✓\nkept\n");
        WriteAll(Work("copy.txt"), "same\nold one ✓\nold two\nkept\n");
        Compare(Work("old.txt"), Work("new.txt"));
        Compare(Work("old.txt"), Work("copy.txt"), 0);
        QTRY_VERIFY(View()->toPlainText().contains(QStringLiteral("相違なし\n")));
        Console()->SetSideBySide(true);
        qt::SideBySideView* side = Console()->SideView();
        QCOMPARE(side->RowCount(), 1 + 4 + 1 + 2);
        auto row = side->Row(0);
        QVERIFY(row.whole);
        QCOMPARE(row.left.text, Work("old.txt") + " → " + Work("new.txt"));
        row = side->Row(1);
        QCOMPARE(
            row.left.number + ":" + row.left.text + "|" + row.right.number + ":" + row.right.text,
            QStringLiteral("1:same|1:same"));
        row = side->Row(2);
        QCOMPARE(
            row.left.number + ":" + row.left.text + "|" + row.right.number + ":" + row.right.text,
            QStringLiteral("2:old one ✓|2:new one ✓"));
        QCOMPARE(row.left.ground, QColor(255, 222, 222));
        QCOMPARE(row.right.ground, QColor(222, 255, 222));
        QCOMPARE(MarksOf(row.left.marks), QStringList{"0+3 #ffb4b4"});
        QCOMPARE(MarksOf(row.right.marks), QStringList{"0+3 #b4f0b4"});
        row = side->Row(3);
        QCOMPARE(row.left.number + ":" + row.left.text, QStringLiteral("3:old two"));
        QVERIFY(row.right.number.isEmpty() && row.right.text.isEmpty());
        QCOMPARE(row.right.ground, QColor(240, 240, 240));  // blank filler
        row = side->Row(4);
        QCOMPARE(row.left.number + "|" + row.right.number, QStringLiteral("4|3"));
        QCOMPARE(side->Row(5).left.text, QStringLiteral("削除 2 行・追加 1 行"));
        QCOMPARE(side->Row(7).left.text, QStringLiteral("相違なし"));
    }

    // F8 and Shift+F8 (Alt+Down, Alt+Up) go from hunk to hunk through three runs, in either
    // view, and the status bar counts them. After a new run F8 goes to that run's first hunk and
    // Shift+F8 to the last of the runs before; there is nothing before the first or after the
    // last.
    void changeKeysMoveThroughEveryRun() {
        WriteAll(Work("a.txt"), "one\ntwo\nthree\nfour\nfive\n");
        WriteAll(Work("b.txt"), "one\nTWO\nthree\nfour\nFIVE\n");
        WriteAll(Work("c.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
        Compare(Work("a.txt"), Work("b.txt"));  // two hunks
        Compare(Work("a.txt"), Work("a.txt"));  // none
        Compare(Work("a.txt"), Work("c.txt"));  // one
        QTRY_VERIFY(View()->toPlainText().contains(QStringLiteral("!AD          6. > six")));
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 0 / 3"));
        const QStringList unified = {"!DL     2.      > two", "!DL     5.      > five",
                                     "!AD          6. > six"};
        QTest::keyClick(View(), Qt::Key_F8);
        QCOMPARE(View()->textCursor().block().text(), unified[2]);
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 3 / 3"));
        QTest::keyClick(View(), Qt::Key_F8);
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 3 / 3"));  // the last stays
        for (int k = 1; k >= 0; --k) {
            QTest::keyClick(View(), Qt::Key_F8, Qt::ShiftModifier);
            QCOMPARE(View()->textCursor().block().text(), unified[k]);
            QCOMPARE(Console()->StatusText(), QStringLiteral("変更 %1 / 3").arg(k + 1));
        }
        QTest::keyClick(View(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 1 / 3"));  // the first stays
        QTest::keyClick(View(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(View()->textCursor().block().text(), unified[1]);
        QTest::keyClick(View(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 1 / 3"));

        QTest::keyClick(View(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(Console()->SideBySide());
        qt::SideBySideView* side = Console()->SideView();
        // The rows: run one 0-8 (header, seven: two and TWO share no character, so each faces
        // filler, as five and FIVE do; summary), run two 9-15, run three 16-23.
        const int rows[] = {2, 6, 22};
        // A window of a few rows, so that moving means scrolling.
        Console()->show();
        Console()->resize(Console()->width(), 160);
        QCoreApplication::processEvents();
        const int sight = side->verticalScrollBar()->pageStep();
        QVERIFY(sight < 10);
        for (int k = 1; k < 3; ++k) {
            QTest::keyClick(side, Qt::Key_Down, Qt::AltModifier);
            QVERIFY2(side->FirstRow() <= rows[k] && rows[k] < side->FirstRow() + sight,
                     "the hunk's row is in sight");
            QVERIFY(side->FirstRow() > 0);
            QCOMPARE(Console()->StatusText(), QStringLiteral("変更 %1 / 3").arg(k + 1));
        }
        QCOMPARE(side->Row(rows[2]).right.text, QStringLiteral("six"));

        // Two more runs, in the unified listing: the fourth's first hunk is F8's, and from the
        // fifth Shift+F8 goes back to the fourth's last.
        QTest::keyClick(side, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(!Console()->SideBySide());
        const int third = View()->textCursor().blockNumber();
        Compare(Work("a.txt"), Work("b.txt"));
        QTRY_VERIFY(View()->document()->blockCount() > third + 10);
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 0 / 5"));
        QTest::keyClick(View(), Qt::Key_F8);
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 4 / 5"));
        QCOMPARE(View()->textCursor().block().text(), unified[0]);
        QVERIFY2(View()->textCursor().blockNumber() > third, "the fourth run's, not the first's");
        Compare(Work("a.txt"), Work("c.txt"));
        QTRY_COMPARE(Console()->StatusText(), QStringLiteral("変更 0 / 6"));
        QTest::keyClick(View(), Qt::Key_F8, Qt::ShiftModifier);
        QCOMPARE(Console()->StatusText(), QStringLiteral("変更 5 / 6"));
        QCOMPARE(View()->textCursor().block().text(), unified[1]);
        QVERIFY(View()->textCursor().blockNumber() > third);
    }

    // Ctrl+T switches the view and the profile keeps the choice for the next window.
    void chosenViewIsKeptInTheProfile() {
        ConsoleOpen();
        QVERIFY(!Console()->SideBySide());
        QTest::keyClick(View(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(Console()->SideBySide());
        char kept[8] = {};
        GetPrivateProfileString("CONSOLE", "SIDE_BY_SIDE", "", kept, sizeof kept, "QIMW.INI");
        QCOMPARE(QString(kept), QStringLiteral("1"));
        DropBackend();
        MakeBackend();
        ConsoleOpen();
        QVERIFY2(Console()->SideBySide(), "a new window opens side by side");
        QTest::keyClick(Console()->SideView(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(!Console()->SideBySide());
        GetPrivateProfileString("CONSOLE", "SIDE_BY_SIDE", "", kept, sizeof kept, "QIMW.INI");
        QCOMPARE(QString(kept), QStringLiteral("0"));
    }
};

QTEST_MAIN(ConsoleViewsTest)
#include "console_views_tests.moc"
