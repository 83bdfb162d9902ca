// SPDX-License-Identifier: MIT
#include "builder/builder_lines.h"

#include <QTest>

using namespace kq;
using Kind = BuilderLine::Kind;

// Registering the enum as a metatype lets it serve as a data column type and be read back by
// QFETCH.
Q_DECLARE_METATYPE(BuilderLine::Kind)

class TestBuilderLines : public QObject
{
    Q_OBJECT
private slots:
    // Rows fix the parser's rules: a keyword counts only in upper case and followed by a blank,
    // progress is clamped to 0–100, and DONE and OK keep the whole line as text while STEP and
    // ERROR keep only what follows the keyword.
    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("progress");
        QTest::newRow("step") << "STEP Linking…" << Kind::Step << QString::fromUtf8("Linking…") << 0;
        QTest::newRow("progress") << "PROGRESS 42" << Kind::Progress << "" << 42;
        QTest::newRow("progress clamped high") << "PROGRESS 250" << Kind::Progress << "" << 100;
        QTest::newRow("progress clamped low") << "PROGRESS -5" << Kind::Progress << "" << 0;
        // A PROGRESS line without a number is not a progress line at all: it falls back to Other
        // rather than Progress with 0.
        QTest::newRow("progress not a number") << "PROGRESS lots" << Kind::Other << "" << 0;
        QTest::newRow("done") << "DONE game built" << Kind::Done << "DONE game built" << 0;
        // OK is a second spelling of Done, also with and without trailing words.
        QTest::newRow("ok") << "OK copy looks good" << Kind::Done << "OK copy looks good" << 0;
        QTest::newRow("ok alone") << "OK" << Kind::Done << "OK" << 0;
        QTest::newRow("error") << "ERROR disc unreadable" << Kind::Error << "disc unreadable" << 0;
        // "STEPPING" starts with "STEP" but has no blank after it, so it is plain output.
        QTest::newRow("prefix needs its blank") << "STEPPING" << Kind::Other << "" << 0;
        QTest::newRow("lower case") << "error: no" << Kind::Other << "" << 0;
        QTest::newRow("plain") << "copying 12 files" << Kind::Other << "" << 0;
    }
    void parse()
    {
        QFETCH(QString, line);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QFETCH(int, progress);
        const BuilderLine parsed = parseBuilderLine(line);
        QCOMPARE(parsed.kind, kind);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.progress, progress);
    }

    void splitsAndJoins()
    {
        BuilderLineSplitter splitter;
        // "PROG" has no line feed yet, so it stays buffered and only "STEP a" comes out.
        QCOMPARE(splitter.feed("STEP a\nPROG"), QStringList{"STEP a"});
        // The held "PROG" joins the next read; "\r\n" ends a line without leaving the carriage
        // return, the empty line between two feeds comes out as "", and "DONE " waits for its line
        // feed.
        QCOMPARE(splitter.feed("RESS 5\r\n\nDONE "), (QStringList{"PROGRESS 5", ""}));
        QCOMPARE(splitter.feed(QByteArray()), QStringList{});
        // The output ends without a line feed: the last line is not lost.
        QCOMPARE(splitter.finish(), QStringList{"DONE"});
        // finish empties the buffer, so a second call has nothing left to return.
        QCOMPARE(splitter.finish(), QStringList{});
        // A multi-byte character split across two reads stays whole.
        const QByteArray text = QString::fromUtf8("STEP Prüfen\n").toUtf8();
        // The cut falls right after the lead byte of the two-byte ü, so the first read ends inside
        // the character.
        const qsizetype cut = text.indexOf('\xc3') + 1;
        // No line feed has arrived, so the half character is held rather than decoded.
        QCOMPARE(splitter.feed(text.left(cut)), QStringList{});
        QCOMPARE(splitter.feed(text.mid(cut)), QStringList{QString::fromUtf8("STEP Prüfen")});
    }
};

QTEST_GUILESS_MAIN(TestBuilderLines)
#include "tst_builder_lines.moc"
