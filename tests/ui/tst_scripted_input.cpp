// SPDX-License-Identifier: MIT
// The scripted input: one command per poll, appends while it reads, partial lines, and the
// commands that act on widgets.
#include "ui/input/scripted_input.h"
#include "ui/sheets.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace kq;

namespace {
// Opens in append mode, which creates the file when it is missing. A failed open is recorded as a
// test failure and returns from this helper only.
void append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

// Gives an empty string when the file can't be opened, so the startsWith checks on it then fail.
QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
} // namespace

class ScriptedInputTest : public QObject
{
    Q_OBJECT
private slots:
    // Surrounding spaces are trimmed and empty lines are skipped. Each next() gives one command,
    // and nullopt once the file is used up.
    void oneCommandPerPollInOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nav.txt"));
        append(path, "up\n  a \n\nb\n");
        ScriptFile file(path);
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("up")));
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("b")));
        QCOMPARE(file.next(), std::nullopt);
    }

    // The reader keeps its place across appends: lines added after an earlier poll still come in
    // order, and a trailing piece without a line feed is held back until its line is complete.
    void appendsWhileReadingAreNotLost()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nav.txt"));
        append(path, "one\ntwo\n");
        ScriptFile file(path);
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("one")));
        append(path, "three\n");
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("two")));
        append(path, "four\nfi");
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("three")));
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("four")));
        // "fi" is still being written: it waits for the rest of its line.
        QCOMPARE(file.next(), std::nullopt);
        append(path, "ve\n");
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("five")));
    }

    // With two settle polls, a last line without a line feed gives nullopt twice, is returned on
    // the third poll, and is never returned again.
    void lastLineWithoutLineFeedRunsOnceSettled()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nav.txt"));
        append(path, "quick");
        ScriptFile file(path);
        file.setSettlePolls(2);
        QCOMPARE(file.next(), std::nullopt);
        QCOMPARE(file.next(), std::nullopt);
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("quick")));
        QCOMPARE(file.next(), std::nullopt);
    }

    // After the file is removed and written again shorter, reading starts from its beginning
    // instead of the old position, so "b" is still read.
    void replacedFileStartsOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nav.txt"));
        append(path, "aaaaaaaa\n");
        ScriptFile file(path);
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("aaaaaaaa")));
        QFile::remove(path);
        append(path, "b\n");
        QCOMPARE(file.next(), std::optional<QString>(QStringLiteral("b")));
    }

    // A path that can't be opened just gives no command.
    void missingFileIsQuiet()
    {
        ScriptFile file(QStringLiteral("/nonexistent/nav.txt"));
        QCOMPARE(file.next(), std::nullopt);
    }

    // Builds a window with a one-page stack holding a named button, a button with a mnemonic and
    // an edit. It then runs seven commands, checking that a button is found by object name or by
    // its text without "&" and regardless of case, that type sets the text and emits textEdited
    // once, and that state, dump, measure and shot each have their effect.
    void widgetCommands()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nav.txt"));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* stack = new QStackedWidget(&window);
        layout->addWidget(stack);
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        auto* named = new QPushButton(QStringLiteral("Search"), page);
        named->setObjectName(QStringLiteral("cta"));
        auto* byText = new QPushButton(QStringLiteral("&Leave lobby"), page);
        auto* edit = new QLineEdit(page);
        pageLayout->addWidget(named);
        pageLayout->addWidget(byText);
        pageLayout->addWidget(edit);
        stack->addWidget(page);
        window.resize(400, 300);
        window.show();

        QString state;
        ScriptContext context;
        context.window = &window;
        // The context reaches the stack only through these callbacks; stateLines supplies the
        // extra lines that dump writes after the page index.
        context.currentPage = [stack] { return stack->currentIndex(); };
        context.pageStack = [stack] { return stack; };
        context.testState = [&state](const QString& s) { state = s; };
        context.stateLines = [] { return QStringList{QStringLiteral("style classic")}; };
        ScriptedInput input(path, context);

        QSignalSpy namedClicks(named, &QPushButton::clicked);
        QSignalSpy textClicks(byText, &QPushButton::clicked);
        QSignalSpy edited(edit, &QLineEdit::textEdited);
        append(path, "click cta\nclick leave LOBBY\ntype CODE42\nstate found\ndump out.txt\nmeasure "
                     "m.txt\nshot s.png\n");
        // runOne returns true for each command it takes, and false once nothing is left.
        for (int i = 0; i < 7; ++i)
            QVERIFY(input.runOne());
        QVERIFY(!input.runOne());
        // The clicks are awaited with QTRY because they may be delivered only after runOne
        // returns.
        QTRY_COMPARE(namedClicks.size(), 1);
        QTRY_COMPARE(textClicks.size(), 1);
        QCOMPARE(edit->text(), QStringLiteral("CODE42"));
        QCOMPARE(edited.size(), 1);
        QTRY_COMPARE(state, QStringLiteral("found"));

        const QString dump = readAll(dir.filePath(QStringLiteral("out.txt")));
        // The dump opens with a "top page" header, the page index and the state lines, followed by
        // tab-separated rows per widget giving its kind, the parent's name, the object name, the
        // text and further fields.
        QVERIFY(dump.startsWith(QLatin1String("top page\npage 0\nstyle classic\n")));
        QVERIFY(dump.contains(QLatin1String("button\tpage\tcta\tSearch\t-\tenabled\n")));
        QVERIFY(dump.contains(QLatin1String("edit\tpage\t\tCODE42\n")));
        QVERIFY(readAll(dir.filePath(QStringLiteral("m.txt")))
                    .startsWith(QLatin1String("stack 1 pages, viewport ")));
        QVERIFY(!QImage(dir.filePath(QStringLiteral("s.png"))).isNull());
    }

    // "key esc" closes the topmost sheet; the QPointer tells when the frame has actually been
    // deleted, which may happen later.
    void escapeClosesTheTopSheet()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nav.txt"));
        QWidget window;
        window.resize(900, 700);
        window.show();
        ScriptContext context;
        context.window = &window;
        ScriptedInput input(path, context);
        const Sheet sheet = openSheet(&window, QStringLiteral("Note"));
        QPointer<QFrame> guard(sheet.frame);
        append(path, "key esc\n");
        QVERIFY(input.runOne());
        QTRY_VERIFY(guard.isNull());
    }
};

// QTEST_MAIN creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(ScriptedInputTest)
#include "tst_scripted_input.moc"
