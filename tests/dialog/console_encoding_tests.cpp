// The console window shows every listing line in the encoding of the file it comes from, read
// back from the widget as Unicode, under the offscreen platform.
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include "engine.h"
#include "win/qt_backend.h"
#include "win/text.h"
#include "win/win.h"

using namespace win;

namespace {

void WriteAll(const QString& name, const std::string& bytes) {
    std::ofstream(name.toStdString(), std::ios::binary) << bytes;
}

std::string Cp932(const QString& text) { return Utf8ToCp932(text.toStdString()).value(); }

const QString kRule = QString(77, '-') + "QIM\n\n";

}  // namespace

class ConsoleEncodingTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<qt::QtBackend> backend_;
    std::unique_ptr<ScopedBackend> installed_;
    std::unique_ptr<QTemporaryDir> work_;

    QPlainTextEdit* View() const { return backend_->ConsoleWidget()->findChild<QPlainTextEdit*>(); }
    QString Work(const QString& name) const { return work_->filePath(name); }
    // The line that names a run's files above its listing.
    QString Header(const char* old_name, const char* new_name) const {
        return Work(old_name) + QStringLiteral(" → ") + Work(new_name) + "\n";
    }
    // One run of old against new (UTF-8 names) with every line listed on the console.
    void Compare(const QString& old_name, const QString& new_name) {
        PA_FLAG = 1;
        S_FLAG = 1;
        W_FLAG = 1;
        QCOMPARE(RunComparison(old_name.toStdString().c_str(), new_name.toStdString().c_str(), "",
                               kLineBufferSize),
                 int16_t{0});
    }

  private slots:
    void init() {
        static int argc = 1;
        static char name[] = "console_encoding_tests";
        static char* argv[] = {name, nullptr};
        backend_ = std::make_unique<qt::QtBackend>(argc, argv);
        installed_ = std::make_unique<ScopedBackend>(backend_.get());
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
    }
    void cleanup() {
        if (backend_->ConsoleWidget()) backend_->ConsoleWidget()->close();
        installed_.reset();
        backend_.reset();
        work_.reset();
    }

    void utf8AndShiftJisPairsAreShownAsWritten() {
        // A UTF-8 pair with LF line ends, then a Shift-JIS pair with CR LF line ends.
        WriteAll(Work("u_old.txt"), "表示する\n旧い行 ✓\nｱｲｳ\n");
        WriteAll(Work("u_new.txt"), "表示する\n新しい行 ✓\nｱｲｳ\n");
        WriteAll(Work("s_old.txt"), Cp932("表示する\r\n旧い行\r\nｱｲｳ\r\n"));
        WriteAll(Work("s_new.txt"), Cp932("表示する\r\n新しい行\r\nｱｲｳ\r\n"));
        Compare(Work("u_old.txt"), Work("u_new.txt"));
        Compare(Work("s_old.txt"), Work("s_new.txt"));
        const QString utf8_listing = QStringLiteral(
            "             1. > 表示する\n!DL     2.      > 旧い行 ✓\n!AD          2. > 新しい行 ✓\n"
            "             3. > ｱｲｳ\n");
        const QString sjis_listing = QStringLiteral(
            "             1. > 表示する\n!DL     2.      > 旧い行\n!AD          2. > 新しい行\n"
            "             3. > ｱｲｳ\n");
        // Each run's listing stands between a header naming its files and a summary.
        const QString summary = QStringLiteral("削除 1 行・追加 1 行\n");
        QTRY_COMPARE(View()->toPlainText(), Header("u_old.txt", "u_new.txt") + utf8_listing +
                                                summary + kRule + Header("s_old.txt", "s_new.txt") +
                                                sjis_listing + summary + kRule);
    }

    void oneRunShowsEachFileByItsOwnEncoding() {
        WriteAll(Work("old.txt"), Cp932("同じ\r\n表\r\n"));
        WriteAll(Work("new.txt"), "同じ\n表\n");
        Compare(Work("old.txt"), Work("new.txt"));
        // Both files hold 同じ and 表, in different bytes: nothing pairs, and each line is read
        // by its own file's encoding.
        QTRY_COMPARE(View()->toPlainText(),
                     Header("old.txt", "new.txt") +
                         QStringLiteral("!DL     1.      > 同じ\n!DL     2.      > 表\n"
                                        "!AD          1. > 同じ\n!AD          2. > 表\n"
                                        "削除 2 行・追加 2 行\n") +
                         kRule);
    }

    void characterCutBetweenWritesWaitsForTheRestOfItsBytes() {
        ConsoleOpen();
        View()->clear();
        const std::string utf8 = "表\n";
        ConsoleWrite(std::string_view(utf8).substr(0, 2), TextEncoding::kUtf8);
        ConsoleWrite(std::string_view(utf8).substr(2), TextEncoding::kUtf8);
        // A lead byte whose encoding run ends before its second byte comes cannot be completed.
        ConsoleWrite("\x95", TextEncoding::kCp932);
        ConsoleWrite("x\n", TextEncoding::kUtf8);
        QTRY_COMPARE(View()->toPlainText(), QStringLiteral("表\n\uFFFDx\n"));
    }
};

QTEST_MAIN(ConsoleEncodingTest)
#include "console_encoding_tests.moc"
