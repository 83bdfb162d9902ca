// SPDX-License-Identifier: MIT
// Who matchmaking pairs with whom: the pair rules on a table of cases, and the in-memory queue's
// choices (longest waiters first, equal voice, nearest rating, other regions after the wait,
// refusals between players of one network) with the time given by the test.
#include "match_queue.h"
#include "match_rules.h"

#include <QTest>

using namespace kq::server;

namespace {
// Builds a waiter with default rating 1000 and its own machine and address per connection, so no
// two built waiters share a network unless a case overwrites one of them; sinceMs is left at its
// default and each test sets it where the wait matters.
Waiter waiter(quint64 conn, bool ranked = false, const QString& region = QStringLiteral("EU"))
{
    Waiter w;
    w.conn = conn;
    w.ranked = ranked;
    w.region = region;
    w.elo = 1000;
    // Ties the order field to the connection id, so waiters built here keep the order of their
    // ids.
    w.order = conn;
    w.machine = QStringLiteral("machine-%1").arg(conn);
    w.address = QStringLiteral("10.0.0.%1").arg(conn);
    return w;
}

// Turns a pass into comparable id pairs: std::minmax puts the smaller id first, so a pair found as
// (3, 1) is compared as (1, 3), while the order of pairs in the pass is kept.
QList<std::pair<quint64, quint64>> pairsOf(const PairingPass& pass)
{
    QList<std::pair<quint64, quint64>> pairs;
    for (const QueuePair& p : pass.pairs)
        pairs << std::minmax(p.first.conn, p.second.conn);
    return pairs;
}
} // namespace

// Checks the pair rules, the side choice and the in-memory queue; each queue test passes its own
// clock value, so no case depends on real time.
class TestMatchRules : public QObject
{
    Q_OBJECT
private slots:
    // By the QTest convention, each _data slot fills the table that the slot of the same name
    // without the suffix runs once per row.
    void pairRules_data();
    void pairRules();
    void sides_data();
    void sides();
    void longestWaiterPairsFirst();
    void equalVoiceIsPreferred();
    void rankedTakesTheNearestRating();
    void anotherRegionAfterTheWait();
    void sameNetworkIsRefusedAndToldOnce();
    void avoidedOpponentIsNotMetAgain();
    void requeueKeepsTheSearch();
    void thousandWaitersMakeFiveHundredPairs();
};

// Each row gives two waiters, how long the first has waited, whether the same machine is allowed,
// and the refusal expected, stored as an int.
void TestMatchRules::pairRules_data()
{
    QTest::addColumn<Waiter>("a");
    QTest::addColumn<Waiter>("b");
    QTest::addColumn<qint64>("waitedMs");
    QTest::addColumn<bool>("sameMachineAllowed");
    QTest::addColumn<int>("expected");

    // Takes the waiter by value and returns the changed copy, so one row's change never leaks into
    // the shared base waiters used by later rows.
    auto with = [](Waiter w, auto change) {
        change(w);
        return w;
    };
    const Waiter casual = waiter(1);
    const Waiter casual2 = waiter(2);
    const Waiter ranked = waiter(1, true);
    const Waiter ranked2 = waiter(2, true);
    // The expected column is an int, so each Refusal is stored by its numeric value and compared
    // the same way in pairRules.
    const auto R = [](Refusal r) { return static_cast<int>(r); };

    QTest::newRow("casual, same region") << casual << casual2 << qint64(0) << false << R(Refusal::None);
    QTest::newRow("ranked with casual") << ranked << casual2 << qint64(0) << false << R(Refusal::OtherQueue);
    // The 5 s and 15 s rows bound when another region is accepted; the queue test below narrows
    // this to between 14 s and 15 s.
    QTest::newRow("other region, 5 s") << casual << with(casual2, [](Waiter& w) { w.region = "USA"; })
                                       << qint64(5000) << false << R(Refusal::Region);
    QTest::newRow("other region, 15 s") << casual << with(casual2, [](Waiter& w) { w.region = "USA"; })
                                        << qint64(15000) << false << R(Refusal::None);
    // A region lock on either side still refuses at 60 s, well past the usual wait.
    QTest::newRow("other region, 60 s, own lock")
        << with(casual, [](Waiter& w) { w.regionLock = true; })
        << with(casual2, [](Waiter& w) { w.region = "USA"; }) << qint64(60000) << false << R(Refusal::Region);
    QTest::newRow("other region, 60 s, their lock")
        << casual << with(casual2, [](Waiter& w) { w.region = "USA"; w.regionLock = true; }) << qint64(60000)
        << false << R(Refusal::Region);
    QTest::newRow("same region with lock") << with(casual, [](Waiter& w) { w.regionLock = true; }) << casual2
                                           << qint64(0) << false << R(Refusal::None);
    // Wifi is refused only when one side set noWifi and the other is on wifi; a noWifi player
    // against a wired one, or two wifi players, still pair.
    QTest::newRow("no_wifi against wifi") << with(casual, [](Waiter& w) { w.noWifi = true; })
                                          << with(casual2, [](Waiter& w) { w.wifi = true; }) << qint64(0) << false
                                          << R(Refusal::Wifi);
    QTest::newRow("wifi against no_wifi") << with(casual, [](Waiter& w) { w.wifi = true; })
                                          << with(casual2, [](Waiter& w) { w.noWifi = true; }) << qint64(0) << false
                                          << R(Refusal::Wifi);
    QTest::newRow("no_wifi against wired") << with(casual, [](Waiter& w) { w.noWifi = true; }) << casual2
                                           << qint64(0) << false << R(Refusal::None);
    QTest::newRow("both on wifi") << with(casual, [](Waiter& w) { w.wifi = true; })
                                  << with(casual2, [](Waiter& w) { w.wifi = true; }) << qint64(0) << false
                                  << R(Refusal::None);
    // Ranked rows trace the rating window: 100 apart is accepted at once, 150 apart is refused at
    // once but accepted after 5 s, and 400 apart is accepted after 30 s.
    QTest::newRow("ranked 100 apart at once") << ranked << with(ranked2, [](Waiter& w) { w.elo = 1100; })
                                              << qint64(0) << false << R(Refusal::None);
    QTest::newRow("ranked 150 apart at once") << ranked << with(ranked2, [](Waiter& w) { w.elo = 1150; })
                                              << qint64(0) << false << R(Refusal::Mmr);
    // This opponent is 150 below rather than above, so the window is checked in both directions.
    QTest::newRow("ranked 150 apart after 5 s") << ranked << with(ranked2, [](Waiter& w) { w.elo = 850; })
                                                << qint64(5000) << false << R(Refusal::None);
    QTest::newRow("ranked 400 apart after 30 s") << ranked << with(ranked2, [](Waiter& w) { w.elo = 1400; })
                                                 << qint64(30000) << false << R(Refusal::None);
    // With strict set on either side, 160 apart is still refused after 60 s while 150 apart is
    // accepted, so strict keeps the window below a widening that plain ranked play reaches.
    QTest::newRow("strict, 160 apart after 60 s")
        << with(ranked, [](Waiter& w) { w.strict = true; }) << with(ranked2, [](Waiter& w) { w.elo = 1160; })
        << qint64(60000) << false << R(Refusal::Mmr);
    QTest::newRow("opponent strict, 160 apart after 60 s")
        << ranked << with(ranked2, [](Waiter& w) { w.elo = 1160; w.strict = true; }) << qint64(60000) << false
        << R(Refusal::Mmr);
    QTest::newRow("strict, 150 apart after 60 s")
        << with(ranked, [](Waiter& w) { w.strict = true; }) << with(ranked2, [](Waiter& w) { w.elo = 1150; })
        << qint64(60000) << false << R(Refusal::None);
    QTest::newRow("casual ignores rating") << casual << with(casual2, [](Waiter& w) { w.elo = 3000; })
                                           << qint64(0) << false << R(Refusal::None);
    // Sharing a machine or an address refuses only ranked pairs; the casual row below shows the
    // same machine passing, and allowSameMachine lifts the ranked refusal.
    QTest::newRow("ranked, same machine") << ranked << with(ranked2, [](Waiter& w) { w.machine = "machine-1"; })
                                          << qint64(0) << false << R(Refusal::SameNetwork);
    QTest::newRow("ranked, same address") << ranked << with(ranked2, [](Waiter& w) { w.address = "10.0.0.1"; })
                                          << qint64(0) << false << R(Refusal::SameNetwork);
    QTest::newRow("ranked, same machine allowed")
        << ranked << with(ranked2, [](Waiter& w) { w.machine = "machine-1"; }) << qint64(0) << true
        << R(Refusal::None);
    QTest::newRow("casual, same machine") << casual << with(casual2, [](Waiter& w) { w.machine = "machine-1"; })
                                          << qint64(0) << false << R(Refusal::None);
    // The avoid list sits on one side only; the swapped check in pairRules shows the refusal holds
    // from the other side too.
    QTest::newRow("avoided opponent") << with(casual, [](Waiter& w) { w.addAvoid(2); }) << casual2 << qint64(0)
                                      << false << R(Refusal::Avoided);
}

void TestMatchRules::pairRules()
{
    QFETCH(Waiter, a);
    QFETCH(Waiter, b);
    QFETCH(qint64, waitedMs);
    QFETCH(bool, sameMachineAllowed);
    QFETCH(int, expected);
    PairingRules rules;
    rules.allowSameMachine = sameMachineAllowed;
    // A fixed clock of 100000 keeps sinceMs positive for every wait in the table, up to 60000;
    // only a has waited, and b joins at now.
    const qint64 now = 100000;
    a.sinceMs = now - waitedMs;
    b.sinceMs = now;
    QCOMPARE(static_cast<int>(refusal(a, b, now, rules)), expected);
    // The rules are the same seen from either side.
    QCOMPARE(static_cast<int>(refusal(b, a, now, rules)), expected);
}

// Side wishes are 0 for none, 1 or 2, and roles are 1 or 2; where wishes cannot decide, these rows
// show a coin of true giving role 1 and false giving role 2.
void TestMatchRules::sides_data()
{
    QTest::addColumn<bool>("ranked");
    QTest::addColumn<int>("sideFirst");
    QTest::addColumn<int>("sideSecond");
    QTest::addColumn<bool>("coin");
    QTest::addColumn<int>("role");
    QTest::newRow("left wish") << false << 1 << 0 << false << 1;
    QTest::newRow("right wish") << false << 2 << 0 << true << 2;
    // The first player has no wish and the other wants side 1, so the first takes role 2.
    QTest::newRow("other wants left") << false << 0 << 1 << true << 2;
    QTest::newRow("other wants right") << false << 0 << 2 << false << 1;
    QTest::newRow("both fit") << false << 2 << 1 << true << 2;
    QTest::newRow("collide left, coin") << false << 1 << 1 << false << 2;
    QTest::newRow("collide right, coin") << false << 2 << 2 << true << 1;
    QTest::newRow("no wish, coin") << false << 0 << 0 << true << 1;
    // Ranked play ignores both wishes, so the coin decides: false gives role 2.
    QTest::newRow("ranked ignores wishes") << true << 1 << 2 << false << 2;
}

void TestMatchRules::sides()
{
    QFETCH(bool, ranked);
    QFETCH(int, sideFirst);
    QFETCH(int, sideSecond);
    QFETCH(bool, coin);
    QFETCH(int, role);
    QCOMPARE(firstPlayerRole(ranked, sideFirst, sideSecond, coin), role);
}

void TestMatchRules::longestWaiterPairsFirst()
{
    InMemoryMatchQueue q;
    for (quint64 id = 1; id <= 5; ++id) {
        Waiter w = waiter(id);
        // Waiter 1 joined first, at 100 ms, and 5 last, at 500 ms; with five waiters the last one
        // has no partner and stays queued.
        w.sinceMs = static_cast<qint64>(id) * 100;
        q.put(w);
    }
    const PairingPass pass = q.pairAll(1000, PairingRules{});
    QCOMPARE(pairsOf(pass), (QList<std::pair<quint64, quint64>>{{1, 2}, {3, 4}}));
    // size(false) counts the casual queue, the only one filled here.
    QCOMPARE(q.size(false), 1);
    QVERIFY(q.find(5));
}

void TestMatchRules::equalVoiceIsPreferred()
{
    InMemoryMatchQueue q;
    Waiter a = waiter(1);
    a.voice = true;
    Waiter older = waiter(2);
    Waiter talker = waiter(3);
    talker.voice = true;
    // The queue order is older, talker, then a, so choosing waiter 3 over the longer-waiting 2 can
    // only come from both having voice.
    q.put(older);
    q.put(talker);
    q.put(a);
    QCOMPARE(pairsOf(q.pairOne(1, 0, PairingRules{})), (QList<std::pair<quint64, quint64>>{{1, 3}}));
    // Without an equal one, a player of the other kind is still taken.
    Waiter b = waiter(4);
    b.voice = true;
    q.put(b);
    // Waiter 2 is the only one left, and the voice of 4 does not keep them apart.
    QCOMPARE(pairsOf(q.pairOne(4, 0, PairingRules{})), (QList<std::pair<quint64, quint64>>{{2, 4}}));
}

void TestMatchRules::rankedTakesTheNearestRating()
{
    InMemoryMatchQueue q;
    const QList<std::pair<quint64, int>> ratings = {{1, 1000}, {2, 1090}, {3, 1010}, {4, 960}};
    for (const auto& [id, elo] : ratings) {
        Waiter w = waiter(id, true);
        w.elo = elo;
        q.put(w);
    }
    // 1010 is 10 from 1000, nearer than 960 at 40 or 1090 at 90, so 3 is chosen.
    QCOMPARE(pairsOf(q.pairOne(1, 0, PairingRules{})), (QList<std::pair<quint64, quint64>>{{1, 3}}));
    QCOMPARE(pairsOf(q.pairOne(2, 0, PairingRules{})), (QList<std::pair<quint64, quint64>>{}));
    // 1090 and 960 are 130 apart: the window reaches that after 3 s of waiting.
    QCOMPARE(pairsOf(q.pairAll(2000, PairingRules{})), (QList<std::pair<quint64, quint64>>{}));
    QCOMPARE(pairsOf(q.pairAll(3000, PairingRules{})), (QList<std::pair<quint64, quint64>>{{2, 4}}));
}

void TestMatchRules::anotherRegionAfterTheWait()
{
    InMemoryMatchQueue q;
    Waiter eu = waiter(1);
    Waiter usa = waiter(2, false, QStringLiteral("USA"));
    Waiter locked = waiter(3, false, QStringLiteral("SEA"));
    locked.regionLock = true;
    // The SEA waiter is region-locked and alone in its region, so it stays queued through both
    // passes.
    q.put(locked);
    q.put(eu);
    q.put(usa);
    // Nothing pairs at 14 s, while at 15 s EU and USA are accepted together.
    QVERIFY(q.pairAll(14000, PairingRules{}).pairs.isEmpty());
    QCOMPARE(pairsOf(q.pairAll(15000, PairingRules{})), (QList<std::pair<quint64, quint64>>{{1, 2}}));
    QCOMPARE(q.size(false), 1);
    // The same region is taken first even when another one waited longer.
    Waiter usaOld = waiter(4, false, QStringLiteral("USA"));
    Waiter eu2 = waiter(5);
    Waiter eu3 = waiter(6);
    // Waiters 5 and 6 join at 20 s, long after 4, yet by 40 s waiter 4 has waited long enough for
    // another region and still loses to the same-region partner.
    eu2.sinceMs = eu3.sinceMs = 20000;
    q.put(usaOld);
    q.put(eu2);
    q.put(eu3);
    QCOMPARE(pairsOf(q.pairOne(6, 40000, PairingRules{})), (QList<std::pair<quint64, quint64>>{{5, 6}}));
}

void TestMatchRules::sameNetworkIsRefusedAndToldOnce()
{
    InMemoryMatchQueue q;
    Waiter a = waiter(1, true);
    Waiter b = waiter(2, true);
    // Copying the address makes the pair share a network, which refuses ranked play under the
    // default rules.
    b.address = a.address;
    q.put(a);
    q.put(b);
    PairingPass pass = q.pairAll(0, PairingRules{});
    QVERIFY(pass.pairs.isEmpty());
    // The refusal is reported for waiter 2 only, and the next pass at 1000 reports it no more, so
    // the notice goes out once.
    QCOMPARE(pass.sameNetwork, QList<quint64>{2});
    QVERIFY(q.pairAll(1000, PairingRules{}).sameNetwork.isEmpty());
    PairingRules allowed;
    allowed.allowSameMachine = true;
    // Both were still queued after the refusal, so allowing the same machine pairs them.
    QCOMPARE(pairsOf(q.pairAll(2000, allowed)), (QList<std::pair<quint64, quint64>>{{1, 2}}));
}

void TestMatchRules::avoidedOpponentIsNotMetAgain()
{
    InMemoryMatchQueue q;
    Waiter a = waiter(1);
    a.addAvoid(2);
    q.put(a);
    q.put(waiter(2));
    QVERIFY(q.pairAll(0, PairingRules{}).pairs.isEmpty());
    // Waiter 2 stays queued after 1 and 3 pair.
    q.put(waiter(3));
    QCOMPARE(pairsOf(q.pairAll(0, PairingRules{})), (QList<std::pair<quint64, quint64>>{{1, 3}}));
}

void TestMatchRules::requeueKeepsTheSearch()
{
    InMemoryMatchQueue q;
    Waiter a = waiter(1);
    q.put(a);
    // take succeeds once per entry and fails once the connection is gone.
    QVERIFY(q.take(1));
    QVERIFY(!q.take(1));
    QCOMPARE(q.size(false), 0);
    // A new entry of the same connection replaces the old one, across queues too.
    q.put(a);
    a.ranked = true;
    // Putting the same connection again, now ranked, leaves it only in the ranked queue.
    q.put(a);
    QCOMPARE(q.size(false), 0);
    QCOMPARE(q.size(true), 1);
    QVERIFY(q.find(1)->ranked);
}

void TestMatchRules::thousandWaitersMakeFiveHundredPairs()
{
    InMemoryMatchQueue q;
    const QStringList regions = {"EU", "USA", "SA", "ME", "SEA", "ASIA", "OCE", "AF"};
    for (quint64 id = 1; id <= 1000; ++id) {
        // Even ids are ranked, so each queue gets 500 waiters; the region index is id / 2 % 8,
        // which gives four regions 63 waiters per queue and four 62, so odd counts must pair
        // across regions.
        Waiter w = waiter(id, id % 2 == 0, regions.at(static_cast<int>(id / 2 % 8)));
        // Ratings span 1000 to 1060, inside the 100-point window accepted at once.
        w.elo = 1000 + static_cast<int>(id % 7) * 10;
        w.voice = id % 3 == 0;
        // noWifi is never set, so no wifi refusal can arise; each machine and address is distinct
        // too.
        w.wifi = id % 5 == 0;
        q.put(w);
    }
    // After 20 s every region may take another, so nobody is left over.
    const PairingPass pass = q.pairAll(20000, PairingRules{});
    QCOMPARE(pass.pairs.size(), 500);
    // Every pair found is checked again against the pair rules at the same clock.
    for (const QueuePair& p : pass.pairs)
        QCOMPARE(static_cast<int>(refusal(p.first, p.second, 20000, PairingRules{})),
                 static_cast<int>(Refusal::None));
}

QTEST_GUILESS_MAIN(TestMatchRules)
#include "tst_match_rules.moc"
