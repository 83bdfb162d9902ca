// SPDX-License-Identifier: MIT
// The dispatch table and the rule that drops play messages of a match the launcher does not hold.
#include "catalogue_samples.h"
#include "net/lobby/catalogue.h"
#include "net/lobby/catalogue_match_filter.h"
#include "net/lobby/dispatcher.h"
#include "net/lobby/messages.h"

#include <QJsonDocument>
#include <QTest>
#include <memory>

using namespace kq::msg;

// Lets QTest data rows carry a DispatchResult value.
Q_DECLARE_METATYPE(kq::msg::DispatchResult)

namespace {

// Unlike the helper in the message tests, this one does not check for errors; bad text yields an
// empty object.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestMessageDispatch : public QObject
{
    Q_OBJECT

private slots:
    void handlerGetsTheTypedRecord()
    {
        MessageDispatcher d;
        std::optional<Confirm> got;
        d.on<Confirm>([&](const Confirm& c) { got = c; });
        // The handler receives the parsed record, so the text "fast" has already become the
        // default ping of 0 before it runs.
        QCOMPARE(d.dispatch(json(R"({"t":"confirm","match_id":"m1","ping":"fast","seconds":9})")),
                 DispatchResult::Handled);
        QVERIFY(got.has_value());
        QCOMPARE(got->matchId, QStringLiteral("m1"));
        QCOMPARE(got->ping, 0);
        QCOMPARE(got->seconds, 9);
    }

    void whatIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<DispatchResult>("result");
        // Parse failures and top-level arrays reach dispatch as empty objects, because
        // QJsonDocument::object() is empty for them.
        QTest::newRow("line that did not parse") << QByteArray("{\"t\":\"welc") << DispatchResult::Ignored;
        QTest::newRow("empty object") << QByteArray("{}") << DispatchResult::Ignored;
        QTest::newRow("array") << QByteArray("[1,2]") << DispatchResult::Ignored;
        QTest::newRow("type not text") << QByteArray(R"({"t":1})") << DispatchResult::Ignored;
        QTest::newRow("unknown type") << QByteArray(R"({"t":"teleport"})") << DispatchResult::Ignored;
        QTest::newRow("type of the other direction")
            << QByteArray(R"({"t":"hello"})") << DispatchResult::Ignored;
        QTest::newRow("type case differs") << QByteArray(R"({"t":"Welcome"})") << DispatchResult::Ignored;
        // Parsed means the type is known but nothing handled it; Handled means at least one
        // handler ran.
        QTest::newRow("known, no handler yet") << QByteArray(R"({"t":"tourney"})") << DispatchResult::Parsed;
        QTest::newRow("known, handled") << QByteArray(R"({"t":"welcome"})") << DispatchResult::Handled;
    }
    void whatIsIgnored()
    {
        QFETCH(QByteArray, line);
        QFETCH(DispatchResult, result);
        MessageDispatcher d;
        int welcomes = 0;
        d.on<Welcome>([&](const Welcome&) { ++welcomes; });
        // What the link hands over for every line: the object of the document, empty if none.
        QCOMPARE(d.dispatch(QJsonDocument::fromJson(line).object()), result);
        // Only a Welcome handler is registered, so the counter must move exactly on the Handled
        // row and on no other.
        QCOMPARE(welcomes, result == DispatchResult::Handled ? 1 : 0);
    }

    void everyIncomingTypeIsKnownAndOutgoingIsNot()
    {
        // The launcher knows the ToClient types and the server dispatcher knows the ToServer
        // types. With no handlers registered, each sample dispatched through them must come back
        // Parsed.
        MessageDispatcher launcher;
        ServerMessageDispatcher server;
        for (const QString& type : catalogueTypes(Direction::ToClient))
            QVERIFY2(launcher.knows(type), qPrintable(type));
        for (const QString& type : catalogueTypes(Direction::ToServer))
            QVERIFY2(server.knows(type), qPrintable(type));
        QVERIFY(!launcher.knows(QStringLiteral("hello")));
        QVERIFY(!server.knows(QStringLiteral("welcome")));
        // Every example reaches its dispatcher as a known type.
        for (const auto& s : kq::test::catalogueSamples()) {
            if (travels(s.direction, Direction::ToClient))
                QCOMPARE(launcher.dispatch(s.message), DispatchResult::Parsed);
            if (travels(s.direction, Direction::ToServer))
                QCOMPARE(server.dispatch(s.message), DispatchResult::Parsed);
        }
    }

    void sameTypeNameEachDirectionItsRecord()
    {
        MessageDispatcher launcher;
        ServerMessageDispatcher server;
        QList<PlayerRef> incoming;
        bool asked = false;
        // The one name "friends" parses as Friends in the launcher and as FriendsQuery in the
        // server dispatcher.
        launcher.on<Friends>([&](const Friends& f) { incoming = f.incoming; });
        server.on<FriendsQuery>([&](const FriendsQuery&) { asked = true; });
        const QJsonObject answer = json(R"({"t":"friends","incoming":[{"id":4,"name":"Ken"}]})");
        QCOMPARE(launcher.dispatch(answer), DispatchResult::Handled);
        QCOMPARE(incoming.size(), 1);
        QCOMPARE(incoming.first().id, 4);
        QCOMPARE(server.dispatch(json(R"({"t":"friends"})")), DispatchResult::Handled);
        QVERIFY(asked);
    }

    void subscribersShareOneRecordInOrder()
    {
        MessageDispatcher d;
        QStringList calls;
        // on returns a Subscription. A null handler registers nothing and returns 0, leaving the
        // two real handlers in place.
        const Subscription first =
            d.on<Online>([&](const Online& o) { calls << "first " + QString::number(o.n); });
        d.on<Online>([&](const Online& o) { calls << "second " + QString::number(o.n); });
        QCOMPARE(d.on<Online>(nullptr), Subscription(0));
        QVERIFY(d.hasHandler<Online>());
        QCOMPARE(d.dispatch(json(R"({"t":"online","n":12})")), DispatchResult::Handled);
        // Both handlers see the same record, in the order they were registered.
        QCOMPARE(calls, (QStringList{"first 12", "second 12"}));
        calls.clear();
        d.off(first);
        d.off(first); // spent: nothing happens
        QCOMPARE(d.dispatch(json(R"({"t":"online","n":13})")), DispatchResult::Handled);
        QCOMPARE(calls, QStringList{"second 13"});
        // After first is removed, online is still listed because the second handler remains.
        QCOMPARE(d.handledTypes(), QStringList{"online"});
    }

    // For message "a": one-shot runs, removes itself and adds a handler that does not yet run;
    // remover then removes later before later's turn. For message "b" only remover and the added
    // handler run. So removals take effect within the current dispatch, while additions wait for
    // the next message.
    void subscribersMayRewireWhileTheyRun()
    {
        MessageDispatcher d;
        QStringList calls;
        Subscription later = 0;
        Subscription oneShot = 0;
        oneShot = d.on<Accepted>([&](const Accepted& s) {
            calls << "one-shot " + s.matchId;
            d.off(oneShot);
            // Added now, it first sees the next message.
            d.on<Accepted>([&](const Accepted& s2) { calls << "added " + s2.matchId; });
        });
        d.on<Accepted>([&](const Accepted& s) {
            calls << "remover " + s.matchId;
            d.off(later); // removed before its turn: not called for this message either
        });
        later = d.on<Accepted>([&](const Accepted& s) { calls << "later " + s.matchId; });
        QCOMPARE(d.dispatch(json(R"({"t":"accepted","match_id":"a"})")), DispatchResult::Handled);
        QCOMPARE(d.dispatch(json(R"({"t":"accepted","match_id":"b"})")), DispatchResult::Handled);
        QCOMPARE(calls, (QStringList{"one-shot a", "remover a", "remover b", "added b"}));
    }

    void subscriberEndsWithItsContext()
    {
        MessageDispatcher d;
        int calls = 0;
        auto context = std::make_unique<QObject>();
        // The subscription ends when its context object is destroyed, so the second dispatch finds
        // no handler and returns Parsed.
        d.on<Go>(context.get(), [&](const Go&) { ++calls; });
        QCOMPARE(d.dispatch(json(R"({"t":"go"})")), DispatchResult::Handled);
        context.reset();
        QCOMPARE(d.dispatch(json(R"({"t":"go"})")), DispatchResult::Parsed);
        QCOMPARE(calls, 1);
    }

    void bothDirectionRecordsServeBothDispatchers()
    {
        MessageDispatcher launcher;
        ServerMessageDispatcher server;
        int frames = 0;
        // SpecData travels both ways, so each dispatcher parses the same chunk; from = 3 counted
        // twice gives 6.
        launcher.on<SpecData>([&](const SpecData& s) { frames += s.from; });
        server.on<SpecData>([&](const SpecData& s) { frames += s.from; });
        const QJsonObject chunk = json(R"({"t":"spec","match_id":"m","from":3,"data":"QUJD"})");
        launcher.dispatch(chunk);
        server.dispatch(chunk);
        QCOMPARE(frames, 6);
    }

    // These types are passed to isQuietInTrace; the first group must report quiet and the second
    // must not.
    void quietTypes()
    {
        for (const char* type : {"lobbies", "online", "pong", "spec", "vspec"})
            QVERIFY(isQuietInTrace(QString::fromLatin1(type)));
        for (const char* type : {"lobby", "start", "error", "spec_viewers", "welcome"})
            QVERIFY(!isQuietInTrace(QString::fromLatin1(type)));
    }

    void matchFilter_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("matchId");
        QTest::addColumn<bool>("applied");
        // held: current "cur", relay session "rel", voice session "voi", broadcast "bro"
        const QString cur = QStringLiteral("cur");
        // The six match types apply only when the id equals the current match. A missing id, an
        // old id, or the relay session's id are all rejected.
        for (const char* type : {"confirm", "accepted", "go", "cancel", "relay", "relay_off"}) {
            QTest::addRow("%s current", type) << QString::fromLatin1(type) << cur << true;
            QTest::addRow("%s other", type) << QString::fromLatin1(type) << QStringLiteral("old") << false;
            QTest::addRow("%s missing id", type) << QString::fromLatin1(type) << QString() << false;
            QTest::addRow("%s relay session id", type)
                << QString::fromLatin1(type) << QStringLiteral("rel") << false;
        }
        // relay_peer, voice_peer and spec_viewers each compare against their own held id rather
        // than the current one. start always applies, and peer and lobby are never filtered, even
        // without an id.
        QTest::newRow("relay_peer session") << QStringLiteral("relay_peer") << QStringLiteral("rel") << true;
        QTest::newRow("relay_peer current only") << QStringLiteral("relay_peer") << cur << false;
        QTest::newRow("voice_peer session") << QStringLiteral("voice_peer") << QStringLiteral("voi") << true;
        QTest::newRow("voice_peer current only") << QStringLiteral("voice_peer") << cur << false;
        QTest::newRow("spec_viewers broadcast")
            << QStringLiteral("spec_viewers") << QStringLiteral("bro") << true;
        QTest::newRow("spec_viewers current only") << QStringLiteral("spec_viewers") << cur << false;
        QTest::newRow("start always") << QStringLiteral("start") << QStringLiteral("new") << true;
        QTest::newRow("peer unfiltered") << QStringLiteral("peer") << QString() << true;
        QTest::newRow("lobby unfiltered") << QStringLiteral("lobby") << QString() << true;
    }
    void matchFilter()
    {
        QFETCH(QString, type);
        QFETCH(QString, matchId);
        QFETCH(bool, applied);
        const HeldMatches held{QStringLiteral("cur"), QStringLiteral("rel"), QStringLiteral("voi"),
                               QStringLiteral("bro")};
        // The type-and-id overload and the message overload must agree; the missing-id rows build
        // a message with no match_id key at all.
        QCOMPARE(isForHeldMatch(type, matchId, held), applied);
        QJsonObject message{{QStringLiteral("t"), type}};
        if (!matchId.isEmpty())
            message.insert(QStringLiteral("match_id"), matchId);
        QCOMPARE(isForHeldMatch(message, held), applied);
    }

    void nothingHeldMatchesNothing()
    {
        // Without a current match, an offer without an id must not count as "the same match".
        const HeldMatches none;
        // A default HeldMatches holds empty ids, and an empty incoming id must not be taken as
        // equal to them.
        QVERIFY(!isForHeldMatch(QStringLiteral("confirm"), QString(), none));
        QVERIFY(!isForHeldMatch(json(R"({"t":"go"})"), none));
        QVERIFY(!isForHeldMatch(Confirm{}, none));
        QVERIFY(isForHeldMatch(Confirm{QStringLiteral("m"), 0, false, 15},
                               HeldMatches{QStringLiteral("m"), {}, {}, {}}));
        // An unsafe id never matches: the record reads it as absent.
        QVERIFY(!isForHeldMatch(json(R"({"t":"go","match_id":"a/b"})"),
                                HeldMatches{QStringLiteral("a/b"), {}, {}, {}}));
        QCOMPARE(matchScopeOf(u"relay_peer"), MatchScope::RelaySession);
        QCOMPARE(matchScopeOf(u"quick"), MatchScope::None);
    }
};

QTEST_GUILESS_MAIN(TestMessageDispatch)
#include "tst_message_dispatch.moc"
