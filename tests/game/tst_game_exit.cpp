// SPDX-License-Identifier: MIT
// How ended games are classified and told, the adapter line of the game's log, and the offer
// prompt shown in the game.
#include "game/game_exit.h"
#include "game/game_log.h"
#include "game/offer_prompt.h"

#include <QTest>
#include <csignal>

using namespace kq;

// Each private slot pair is a QTest data-driven case: the *_data slot fills a table, and the slot
// of the same stem reads it with QFETCH and checks it with QTEST against the column of the same
// name.
class TestGameExit : public QObject
{
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
    void card_data();
    void card();
    void forfeit_data();
    void forfeit();
    void adapter_data();
    void adapter();
    void prompt_data();
    void prompt();
};

void TestGameExit::classify_data()
{
    // crashed and codeOrSignal are what a finished process reports: a signal number when it
    // crashed, its exit status otherwise; killedByLauncher says the launcher itself ended the
    // game.
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("codeOrSignal");
    QTest::addColumn<bool>("killedByLauncher");
    QTest::addColumn<bool>("crash");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");

    // In every row a crash gets limit 4 and a non-crash gets limit 2, so restartLimit follows only
    // the crash flag.
    QTest::newRow("normal exit") << false << 0 << false << false << 2 << "0x00000000 (normal exit)";
    QTest::newRow("exit 1") << false << 1 << false << false << 2 << "0x00000001";
    // Exit status 3 is given the same text as the SIGABRT row below and counts as a crash,
    // although the process did not crash.
    QTest::newRow("exit 3 is an abort") << false << 3 << false << true << 4 << "0x00000003 (abort)";
    // SIGSEGV and SIGBUS both come out as the same access-violation code, so a signal is turned
    // into a Windows-style status before it is told.
    QTest::newRow("segfault") << true << int(SIGSEGV) << false << true << 4
                              << "0xc0000005 (access violation)";
    QTest::newRow("bus error") << true << int(SIGBUS) << false << true << 4
                               << "0xc0000005 (access violation)";
    QTest::newRow("illegal instruction")
        << true << int(SIGILL) << false << true << 4 << "0xc000001d (illegal instruction)";
    QTest::newRow("breakpoint") << true << int(SIGTRAP) << false << true << 4
                                << "0x80000003 (breakpoint: guest bug check / exception, debug break)";
    QTest::newRow("abort signal") << true << int(SIGABRT) << false << true << 4 << "0x00000003 (abort)";
    // The same SIGSEGV with killedByLauncher set is not a crash and gets limit 2, so a launcher
    // kill outweighs how the code itself is classed.
    QTest::newRow("segfault while the launcher kills")
        << true << int(SIGSEGV) << true << false << 2 << "0xc0000005 (access violation)";
    // SIGKILL keeps its own number as the code, and the text says the real code is not known.
    QTest::newRow("killed by the launcher")
        << true << int(SIGKILL) << true << false << 2 << "0x00000009 (Qt's code, the real one unknown)";
    // int(0xC0000409u) is negative as an int, yet the expected text is the unsigned 32-bit value,
    // so the status is read back as unsigned.
    QTest::newRow("windows crash code as exit status")
        << false << int(0xC0000409u) << false << true << 4 << "0xc0000409 (fast fail / stack buffer overrun)";
}

void TestGameExit::classify()
{
    QFETCH(bool, crashed);
    QFETCH(int, codeOrSignal);
    QFETCH(bool, killedByLauncher);
    const GameExit exit = GameExit::fromProcess(crashed, codeOrSignal);
    // countsAsCrash is given the code rather than the crashed flag, so the exit-status row above
    // is classed by its value alone.
    const bool crash = countsAsCrash(exit.code(), killedByLauncher);
    QTEST(crash, "crash");
    QTEST(restartLimit(crash), "limit");
    QTEST(exit.text(), "text");
}

void TestGameExit::card_data()
{
    // situation is a keyword that card() turns into MatchEndFacts: "gone", "failreason", "failed"
    // or empty.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("error");
    QTest::newRow("opponent gone") << "gone" << 0 << "OPPONENT DISCONNECTED"
                                   << "The opponent left the match or lost the connection." << true;
    QTest::newRow("failed with reason") << "failreason" << 0 << "MATCH DID NOT START"
                                        << "no connection to the opponent" << true;
    // With no reason the text points to the log path built from instance 3, written with
    // backslashes.
    QTest::newRow("failed without reason")
        << "failed" << 0 << "MATCH DID NOT START"
        << "The game did not get into the match, log: runs\\online_3\\torvak.log" << true;
    // A crash outside the other situations gives the code text and the log path; a clean end gives
    // an empty text and no error.
    QTest::newRow("crash") << "" << int(0xC0000005u) << "GAME ENDED"
                           << "Code 0xc0000005 (access violation), log: runs\\online_3\\torvak.log" << true;
    QTest::newRow("clean end") << "" << 0 << "GAME ENDED"
                               << "" << false;
}

void TestGameExit::card()
{
    QFETCH(QString, situation);
    QFETCH(int, code);
    // Only the fields set below differ from a default MatchEndFacts; inMatch is true in every row.
    MatchEndFacts f;
    f.inMatch = true;
    f.opponentGone = situation == QLatin1String("gone");
    // startsWith("fail") sets startFailed for both "failed" and "failreason"; only the latter also
    // gets a reason.
    f.startFailed = situation.startsWith(QLatin1String("fail"));
    if (situation == QLatin1String("failreason"))
        f.failReason = QStringLiteral("no connection to the opponent");
    // The 3 is the instance number that appears as online_3 in the expected log paths.
    const MatchEndCard card = matchEndCard(f, GameExit::fromProcess(false, code), 3);
    QTEST(card.title, "title");
    QTEST(card.text, "text");
    QTEST(card.error, "error");
}

void TestGameExit::forfeit_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("owed");
    // A forfeit is owed only in this row: in a match, reported as playing, with no result, no
    // disconnect and no failed start. Each other row changes one of these facts.
    QTest::newRow("playing, no result") << "" << true;
    QTest::newRow("not reported as playing") << "notplaying" << false;
    QTest::newRow("had a result") << "result" << false;
    QTest::newRow("disconnected") << "disconnected" << false;
    QTest::newRow("start failed") << "failed" << false;
    QTest::newRow("no match") << "nomatch" << false;
}

void TestGameExit::forfeit()
{
    QFETCH(QString, situation);
    MatchEndFacts f;
    // An empty situation leaves inMatch and playingReported true and the other three facts false,
    // which is the owed case.
    f.inMatch = situation != QLatin1String("nomatch");
    f.playingReported = situation != QLatin1String("notplaying");
    f.hadResult = situation == QLatin1String("result");
    f.disconnected = situation == QLatin1String("disconnected");
    f.startFailed = situation == QLatin1String("failed");
    QTEST(forfeitOwed(f), "owed");
}

void TestGameExit::adapter_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("adapter"); // "-" none
    // The text from " (vendor" on is cut, and surrounding blanks and a trailing CR are trimmed, as
    // the next row shows.
    QTest::newRow("vendor part cut") << QByteArray("x\nDXGI adapter: GeForce RTX 3060 (vendor 0x10de)\n")
                                     << "GeForce RTX 3060";
    QTest::newRow("no vendor part") << QByteArray("DXGI adapter:   Basic Render  \r\n") << "Basic Render";
    // Only the first adapter line counts.
    QTest::newRow("first occurrence")
        << QByteArray("DXGI adapter: A (vendor 1)\nDXGI adapter: B (vendor 2)\n") << "A";
    // A line without its closing newline gives no adapter, so a half-written log line is never
    // read.
    QTest::newRow("line still being written") << QByteArray("DXGI adapter: GeFor") << "-";
    QTest::newRow("none") << QByteArray("loaded\n") << "-";
}

void TestGameExit::adapter()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, adapter);
    // value_or turns an empty optional into "-", so one string column covers both outcomes.
    QCOMPARE(adapterFromLog(log).value_or(QStringLiteral("-")), adapter);
}

void TestGameExit::prompt_data()
{
    QTest::addColumn<bool>("ranked");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("flags"); // w wifi, l linux, v opponent voice, o own voice
    QTest::addColumn<QString>("text");
    // Ranked shows only the ping; casual shows "vs <name> · <ping>".
    QTest::newRow("ranked") << true << "Zed"
                            << ""
                            << "Ping 42 ms";
    // The characters | and ^, which the expected texts use between parts, are removed from the
    // name.
    QTest::newRow("casual, marks removed from the name") << false << "Ma|ri^o"
                                                         << ""
                                                         << "vs Mario \u00b7 42 ms";
    // Wi-Fi and Linux go into one warning after " | ".
    QTest::newRow("wifi and linux") << true << ""
                                    << "wl"
                                    << "Ping 42 ms | Opponent on Wi-Fi and Linux - the match might lag";
    // The voice note follows after " ^ "; its second half depends on whether ownVoice is set as
    // well.
    QTest::newRow("linux, voice both")
        << true << ""
        << "lvo"
        << "Ping 42 ms | Opponent on Linux - the match might lag ^ Opponent has voice "
           "chat on - you will hear each other";
    QTest::newRow("wifi, voice only theirs")
        << true << ""
        << "wv"
        << "Ping 42 ms | Opponent on Wi-Fi - the match might lag ^ Opponent has "
           "voice chat on - turn on yours: START + SELECT, Voice chat";
    // A line break in the name becomes a blank, keeping the prompt on one line.
    QTest::newRow("line break in the name") << false << "Bad\nName"
                                            << ""
                                            << "vs Bad Name \u00b7 42 ms";
}

void TestGameExit::prompt()
{
    QFETCH(bool, ranked);
    QFETCH(QString, name);
    QFETCH(QString, flags);
    OfferPromptFacts f;
    f.ranked = ranked;
    // ping is fixed at 42, so every expected text contains "42 ms".
    f.ping = 42;
    f.opponentName = name;
    f.opponentWifi = flags.contains(QLatin1Char('w'));
    f.opponentLinux = flags.contains(QLatin1Char('l'));
    f.opponentVoice = flags.contains(QLatin1Char('v'));
    f.ownVoice = flags.contains(QLatin1Char('o'));
    QTEST(offerPromptText(f), "text");
}

QTEST_GUILESS_MAIN(TestGameExit)
#include "tst_game_exit.moc"
