// SPDX-License-Identifier: MIT
#include "core/exit_code.h"
#include "core/logs.h"
#include "platform/crash_report.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace kq;

// Tests how exit codes and crash signals are turned into text, how crash report lines are
// formatted, and how the trace and run logs write to their files.
class TestLogsAndExitCodes : public QObject
{
    Q_OBJECT
private slots:
    void exitCodeTexts_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<uint>("system");
        QTest::addColumn<uint>("framework");
        QTest::addColumn<QString>("text");
        // Codes are printed as 0x followed by eight lowercase hex digits, with a name in
        // parentheses when one is known.
        QTest::newRow("access violation") << true << 0xC0000005u << 0u << "0xc0000005 (access violation)";
        QTest::newRow("normal") << true << 0u << 0u << "0x00000000 (normal exit)";
        QTest::newRow("abort") << true << 3u << 0u << "0x00000003 (abort)";
        QTest::newRow("breakpoint") << true << 0x80000003u << 0u
                                    << "0x80000003 (breakpoint: guest bug check / exception, debug break)";
        QTest::newRow("in-page") << true << 0xC0000006u << 0u << "0xc0000006 (in-page error)";
        QTest::newRow("illegal") << true << 0xC000001Du << 0u << "0xc000001d (illegal instruction)";
        QTest::newRow("divide") << true << 0xC0000094u << 0u << "0xc0000094 (integer divide by zero)";
        QTest::newRow("stack") << true << 0xC00000FDu << 0u << "0xc00000fd (stack overflow)";
        QTest::newRow("heap") << true << 0xC0000374u << 0u << "0xc0000374 (heap corruption)";
        QTest::newRow("fast fail") << true << 0xC0000409u << 0u << "0xc0000409 (fast fail / stack buffer overrun)";
        QTest::newRow("c++") << true << 0xE06D7363u << 0u << "0xe06d7363 (unhandled C++ exception)";
        // A code without a name is printed bare, zero-padded: 42 gives 0x0000002a.
        QTest::newRow("unnamed") << true << 42u << 0u << "0x0000002a";
        // With no system code, the framework's code is printed with a note that the real code is
        // unknown.
        QTest::newRow("unknown system code") << false << 0u << 9u
                                             << "0x00000009 (Qt's code, the real one unknown)";
        // 259 is treated like a missing system code, so the framework's code 1 is printed with the
        // note.
        QTest::newRow("still active means unknown") << true << 259u << 1u
                                                    << "0x00000001 (Qt's code, the real one unknown)";
    }
    void exitCodeTexts()
    {
        QFETCH(bool, known);
        QFETCH(uint, system);
        QFETCH(uint, framework);
        QFETCH(QString, text);
        QCOMPARE(exitCodeText(known ? std::optional<std::uint32_t>(system) : std::nullopt, framework), text);
    }

    void signalsMapToWindowsCodes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("text");
        QTest::newRow("SIGSEGV") << SIGSEGV << "0xc0000005 (access violation)";
        QTest::newRow("SIGBUS") << SIGBUS << "0xc0000005 (access violation)";
        QTest::newRow("SIGILL") << SIGILL << "0xc000001d (illegal instruction)";
        QTest::newRow("SIGFPE") << SIGFPE << "0xc0000094 (integer divide by zero)";
        QTest::newRow("SIGABRT") << SIGABRT << "0x00000003 (abort)";
        QTest::newRow("SIGTRAP") << SIGTRAP << "0x80000003 (breakpoint: guest bug check / exception, debug break)";
        // SIGKILL has no matching code, so the signal number 9, passed as the framework code, is
        // what gets printed.
        QTest::newRow("SIGKILL") << SIGKILL << "0x00000009 (Qt's code, the real one unknown)";
    }
    void signalsMapToWindowsCodes()
    {
        QFETCH(int, signal);
        QFETCH(QString, text);
        // The signal number doubles as the framework code, which is the value used when
        // systemExitCode has no mapping.
        QCOMPARE(exitCodeText(systemExitCode(true, signal), static_cast<std::uint32_t>(signal)), text);
    }

    void crashLines_data()
    {
        QTest::addColumn<quint64>("address");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        // A frame has a two-space indent. Without a module it shows the raw address in uppercase
        // hex; with a module it shows module+offset; a symbol adds !symbol+displacement; a source
        // file adds (file:line).
        QTest::newRow("no module") << quint64(0xDEADBEEF) << "" << "" << "" << "  0xDEADBEEF\n";
        QTest::newRow("module only") << quint64(0x7F0000001234) << "libx.so" << "" << ""
                                     << "  libx.so+0x234\n";
        QTest::newRow("symbol") << quint64(0x1000) << "torvak-launcher" << "main" << ""
                                << "  torvak-launcher!main+0x10\n";
        QTest::newRow("symbol and line") << quint64(0x1000) << "torvak-launcher" << "kq::f(int)" << "a.cpp"
                                         << "  torvak-launcher!kq::f(int)+0x10  (a.cpp:42)\n";
    }
    void crashLines()
    {
        QFETCH(quint64, address);
        QFETCH(QString, module);
        QFETCH(QString, symbol);
        QFETCH(QString, file);
        QFETCH(QString, line);
        platform::CrashFrame frame;
        frame.address = address;
        frame.module = module.toStdString();
        // The offset is the low 12 bits of the address: 0x7F0000001234 gives 0x234.
        frame.moduleOffset = address & 0xFFF;
        frame.symbol = symbol.toStdString();
        frame.displacement = 0x10;
        frame.sourceFile = file.toStdString();
        frame.sourceLine = 42;
        QCOMPARE(QString::fromStdString(platform::crashFrameLine(frame)), line);
    }

    void crashHeader()
    {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 3;
        t.tm_hour = 4;
        t.tm_min = 5;
        t.tm_sec = 6;
        // The header begins with a blank line. The code is printed as eight uppercase hex digits
        // without 0x, and the address as sixteen zero-padded digits.
        QCOMPARE(QString::fromStdString(platform::crashHeaderLine(t, 0xC0000005u, 0x401000)),
                 QStringLiteral("\n2026-12-03 04:05:06 crash C0000005 at 0000000000401000\n"));
    }

    void traceGoesToPrefixAndInstance()
    {
        QTemporaryDir tmp;
        // Written before any configuration, so it is dropped; the count of two lines below proves
        // that.
        Trace::write("dropped: not configured");
        // The instance number is appended to the prefix, giving the file trace_2.
        Trace::configure(tmp.filePath("trace_"), 2);
        QCOMPARE(Trace::filePath(), tmp.filePath("trace_2"));
        Trace::write("first line");
        Trace::write("second line");
        QFile file(tmp.filePath("trace_2"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Each line starts with the time of day to the millisecond.
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} first line$").match(lines[0]).hasMatch());
        // An empty prefix turns tracing off again.
        Trace::configure(QString(), 2);
        QVERIFY(!Trace::enabled());
    }

    void runLogLinesAndNoRun()
    {
        QTemporaryDir tmp;
        RunLog::setPath(QString());
        // With no path set, runLog writes nothing. The anchored pattern below, with a single
        // newline before its end, shows that only the middle line reached the file and that UTF-8
        // text survives.
        runLog("nobody hears this");
        RunLog::setPath(tmp.filePath("torvak.log"));
        runLog(QString::fromUtf8("ends the game: the launcher closes — ü"));
        RunLog::setPath(QString());
        runLog("after the run");
        QFile file(tmp.filePath("torvak.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(QRegularExpression(QString::fromUtf8(
                                       "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[launcher\\] "
                                       "ends the game: the launcher closes — ü\\n$"))
                    .match(text)
                    .hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestLogsAndExitCodes)
#include "tst_logs_and_exit_codes.moc"
