// SPDX-License-Identifier: MIT
// Players' own lobbies on a live server on loopback: codes, the list and its filter, joining by
// id and by code with the errors of each road, Ready with the state check, a first-to set played
// in a lobby, leaving (hand-over, host leaving mid-set), and what floods of list, create and
// wrong codes cost. Time is the test's own clock.
#include "control_channel.h"
#include "lobby_board.h"
#include "lobby_server.h"
#include "matchmaker.h"
#include "test_client.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <memory>

using namespace kq::server;

namespace {
// Folds errors into one string so a single comparison checks both the type and the error code. For
// example, {"t":"error","msg":"wrong_code"} gives "error:wrong_code", while {"t":"lobby"} gives
// "lobby".
QString kind(const QJsonObject& m)
{
    const QString t = m.value("t").toString();
    return t == QLatin1String("error") ? QStringLiteral("error:") + m.value("msg").toString() : t;
}

// The ready message both players send. The "state" text is compared between host and guest:
// "s1/h1" against "s2/h1" ends in state_mismatch in readyComparesStates. The default empty state
// is what the rematch ready in firstToSetInALobby sends.
QJsonObject readyMsg(const QString& state = QString())
{
    return QJsonObject{{"t", "ready"},   {"local_ip", "192.168.1.5"}, {"local_port", 7000},
                       {"state", state}, {"random_stage", false},     {"rematch", false}};
}
} // namespace

// Each test function runs against a fresh server built in init. Lobby and matchmaker time comes
// from m_now, so time moves only when a test adds to it.
class TestLobbies : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void codes_data();
    void codes();
    void handedOutCodes();
    void listShowsPublicAndAsksForPrivate();
    void joinErrors_data();
    void joinErrors();
    void wrongCodesRunOut();
    void readyComparesStates();
    void firstToSetInALobby();
    void hostLeavingMidSetClosesTheLobby();
    void hostHandsOverWhenIdle();
    void rankedNeedsAccounts();
    void floods();

private:
    // Greets as "machine-<name>", then logs in as a guest, or registers when account is true, and
    // finally sends a profile without waiting for any reply. It returns nullptr when the greeting
    // is not "welcome" or the first reply is not "account", which is why every test QVERIFYs the
    // pointers.
    std::unique_ptr<TestClient> player(const QString& name, bool account = false);
    /// The next message that is not a ping probe's.
    QJsonObject next(TestClient& c)
    {
        // Skips probe and probe_peer messages, which can arrive between any two replies while the
        // ping gate is on. Each read waits up to 5000 ms.
        for (;;) {
            const QJsonObject m = c.next(5000);
            if (kind(m) != QLatin1String("probe") && kind(m) != QLatin1String("probe_peer"))
                return m;
        }
    }
    // On a mismatch this warns and returns an empty object. Chained .value() calls then yield
    // defaults, so the next QCOMPARE fails instead of the test reading fields from the wrong
    // message.
    QJsonObject expect(TestClient& c, const QString& type)
    {
        const QJsonObject m = next(c);
        if (kind(m) != type)
            qWarning("expected %s, got %s", qPrintable(type), qPrintable(kind(m)));
        return kind(m) == type ? m : QJsonObject{};
    }
    /// A creates a lobby (public or private) and B joins it; returns the lobby seen by A.
    QJsonObject createAndJoin(TestClient& a, TestClient& b, bool isPublic, int ft = 0);
    /// Both ready, both report their ping; returns the match id after "go".
    QString startDuel(TestClient& host, TestClient& guest);
    // True when no message other than a probe turns up within 150 ms. Pending probes are consumed
    // along the way. The lambda returns true as soon as a real message is waiting, which makes
    // qWaitFor succeed and quiet return false.
    bool quiet(TestClient& c)
    {
        return !QTest::qWaitFor(
            [&] {
                while (c.hasPending()) {
                    const QJsonObject m = c.peek();
                    if (kind(m) != QLatin1String("probe") && kind(m) != QLatin1String("probe_peer"))
                        return true;
                    c.next();
                }
                return false;
            },
            150);
    }
    // Asks the in-process control channel for "stats" and reads its lobby count.
    int lobbyCount() { return m_control->execute(QJsonObject{{"cmd", "stats"}}).value("lobbies").toInt(); }

    // One temporary directory for the whole test object. init gives each function and data row its
    // own data subdirectory inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<LobbyServer> m_server;
    std::unique_ptr<ControlChannel> m_control;
    // The fake clock in milliseconds, read by both the matchmaker and the lobby board.
    // wrongCodesRunOut moves it forward by kWrongCodeWindowMs to end the lockout.
    qint64 m_now = 1000000;
};

void TestLobbies::init()
{
    QVERIFY(m_dir.isValid());
    ServerOptions o;
    // Port 0 lets the system pick free ports. Clients connect through m_server->port().
    o.port = 0;
    o.udpPort = 0;
    o.plain = true;
    // Naming the data directory after the function and data tag keeps accounts and lobbies from
    // leaking between rows. For example, joinErrors "full" gets "data_joinErrors_full".
    o.dataDir = m_dir.filePath(QStringLiteral("data_%1_%2").arg(QTest::currentTestFunction(),
                                                                 QString::fromLatin1(QTest::currentDataTag())));
    // A low hashing cost keeps registration and login fast. tst_lobby_server raises these values
    // when it needs a slow hash.
    o.hashOps = 1;
    o.hashMemory = 8192;
    // With the ping gate on, a duel does not reach "go" until both players answer with
    // ping_report, which is the order startDuel follows.
    o.pingGate = true;
    m_server = std::make_unique<LobbyServer>(o);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    // The clocks are installed after start, and both boards read the same m_now.
    m_server->matchmaker().setClock([this] { return m_now; });
    m_server->lobbies().setClock([this] { return m_now; });
    // All test clients come from loopback. Same-machine play must be allowed for two of them to
    // meet, and rankedNeedsAccounts switches it off to provoke same_network.
    m_server->setAllowSameMachine(true);
    // The control channel holds a reference to the server, so cleanup resets it before the server.
    m_control = std::make_unique<ControlChannel>(*m_server);
}

void TestLobbies::cleanup()
{
    m_control.reset();
    m_server.reset();
}

std::unique_ptr<TestClient> TestLobbies::player(const QString& name, bool account)
{
    auto c = std::make_unique<TestClient>(m_server->port());
    // Each player gets a distinct machine name. Machine bans and same-machine checks key on more
    // than this name, as rankedNeedsAccounts shows.
    if (!c->ready() || c->hello(QStringLiteral("machine-") + name).value("t") != QLatin1String("welcome"))
        return nullptr;
    if (account)
        c->send(QJsonObject{{"t", "register"}, {"name", name}, {"password", "secret1"}});
    else
        c->send(QJsonObject{{"t", "guest"}, {"name", name}});
    // Only the type of the first reply is checked. The account's fields are not.
    if (c->next().value("t") != QLatin1String("account"))
        return nullptr;
    // The profile is fire-and-forget. Any answer it causes is left for the test to read or skip.
    c->send(QJsonObject{{"t", "profile"}, {"char", 5},     {"costume", 1},      {"custom", ""},
                        {"side", 0},      {"region", "EU"}, {"region_lock", false}, {"strict", false},
                        {"wifi", false},  {"no_wifi", false}, {"voice", false}});
    return c;
}

// The guest joins by code alone, which works for public and private lobbies alike. The return
// value is A's second "lobby" update, the one sent after the guest arrived, so it already shows
// the full lobby.
QJsonObject TestLobbies::createAndJoin(TestClient& a, TestClient& b, bool isPublic, int ft)
{
    QJsonObject create{{"t", "create"}, {"public", isPublic}, {"ranked", false}, {"mode", "versus"}, {"team_size", 0}};
    // "ft" is sent only when positive, so ft = 0 leaves the server's default set length.
    if (ft > 0)
        create.insert("ft", ft);
    a.send(create);
    const QJsonObject mine = expect(a, "lobby").value("lobby").toObject();
    b.send(QJsonObject{{"t", "join"}, {"code", mine.value("code").toString()}});
    const QJsonObject joined = expect(b, "lobby");
    // The host sits in slot 1 and a joining guest in slot 2. After a hand-over the one who stays
    // is reported as slot 1.
    if (joined.value("you").toInt() != 2)
        qWarning("the guest is not in slot 2");
    return expect(a, "lobby").value("lobby").toObject();
}

// The host readies first, and both players see that update. The guest's matching ready then sends
// each a "playing" lobby, then "start". Both answer with ping_report and wait for "go". The result
// is empty when a "go" names a match id other than the one from "start".
QString TestLobbies::startDuel(TestClient& host, TestClient& guest)
{
    host.send(readyMsg("s1/h1"));
    if (!expect(host, "lobby").value("lobby").toObject().value("host").toObject().value("ready").toBool())
        qWarning("the host's ready is not shown");
    expect(guest, "lobby");
    guest.send(readyMsg("s1/h1"));
    // "playing" state to both, then the match.
    for (TestClient* c : {&host, &guest}) {
        if (expect(*c, "lobby").value("lobby").toObject().value("state").toString() != QLatin1String("playing"))
            qWarning("the lobby does not say playing");
    }
    QString id;
    for (TestClient* c : {&host, &guest}) {
        const QJsonObject start = expect(*c, "start");
        // Both starts should carry the same id, so keeping the last one is enough. The "go" check
        // below compares each player against it.
        id = start.value("match_id").toString();
        if (start.value("queue").toBool())
            qWarning("a lobby duel marked as a queue match");
    }
    for (TestClient* c : {&host, &guest})
        c->send(QJsonObject{{"t", "ping_report"}, {"match_id", id}, {"ms", 30}, {"ok", true}});
    for (TestClient* c : {&host, &guest}) {
        if (expect(*c, "go").value("match_id").toString() != id)
            return {};
    }
    return id;
}

// Normalizing trims, upper-cases and rejects anything outside the code alphabet or of the wrong
// length. For example, "  abc234 " becomes "ABC234", while a string of 40 letters, quote-and-brace
// text or a non-Latin first letter becomes empty.
void TestLobbies::codes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normal");
    QTest::newRow("as shown") << "ABC234" << "ABC234";
    QTest::newRow("lower case, spaces") << "  abc234 " << "ABC234";
    QTest::newRow("empty") << "   " << "";
    QTest::newRow("too long") << QString(40, QLatin1Char('A')) << "";
    QTest::newRow("injection") << "AB\"}\n{" << "";
    QTest::newRow("not latin") << QString::fromUtf8("ÄBC234") << "";
}

void TestLobbies::codes()
{
    QFETCH(QString, typed);
    QFETCH(QString, normal);
    QCOMPARE(normalizedLobbyCode(typed), normal);
}

// Fifty creates by one player. From the second create on, the server first reports "left" for the
// previous lobby and then sends the new one. That is why exactly one lobby remains at the end.
void TestLobbies::handedOutCodes()
{
    // Codes the server hands out: six characters of the alphabet, none of 0, O, 1 or I.
    auto a = player("Coder");
    QVERIFY(a);
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        a->send(QJsonObject{{"t", "create"}, {"public", false}, {"ranked", false}, {"mode", "versus"}});
        if (i > 0) // the earlier lobby is left first
            expect(*a, "left");
        const QJsonObject m = expect(*a, "lobby");
        const QString code = m.value("lobby").toObject().value("code").toString();
        QCOMPARE(code.size(), 6);
        // Each character must be in kLobbyCodeAlphabet and must not be 0, O, 1 or I.
        for (const QChar ch : code)
            QVERIFY2(QByteArray(kLobbyCodeAlphabet).contains(ch.toLatin1()) && !QStringLiteral("0O1I").contains(ch),
                     qPrintable(code));
        seen << code;
    }
    // At least 46 distinct codes out of 50 allows a few repeats among random codes without
    // accepting a fixed or cycling code.
    QVERIFY(seen.size() > 45);
    QCOMPARE(lobbyCount(), 1); // one lobby per player
}

void TestLobbies::listShowsPublicAndAsksForPrivate()
{
    auto a = player("Pub");
    auto b = player("Priv");
    auto c = player("Looker");
    QVERIFY(a && b && c);
    a->send(QJsonObject{{"t", "create"}, {"public", true}, {"ranked", false}, {"mode", "versus"}});
    const QString publicId = expect(*a, "lobby").value("lobby").toObject().value("id").toString();
    b->send(QJsonObject{{"t", "create"}, {"public", false}, {"ranked", false}, {"mode", "team"}, {"team_size", 3}});
    const QJsonObject priv = expect(*b, "lobby").value("lobby").toObject();
    QCOMPARE(priv.value("mode").toString(), "team");
    QCOMPARE(priv.value("team_size").toInt(), 3);

    // Without "private", only public lobbies are listed. The team lobby created by b must not show
    // up.
    c->send(QJsonObject{{"t", "list"}, {"private", false}});
    QJsonArray rows = expect(*c, "lobbies").value("lobbies").toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toObject().value("id").toString(), publicId);
    QCOMPARE(rows[0].toObject().value("state").toString(), "open");
    QCOMPARE(rows[0].toObject().value("host").toObject().value("name").toString(), "Pub");
    // A listed row never carries the code, so a private lobby cannot be joined just by reading the
    // list.
    QVERIFY2(rows[0].toObject().value("code").toString().isEmpty(), "codes never reach the list");

    c->send(QJsonObject{{"t", "list"}, {"private", true}});
    rows = expect(*c, "lobbies").value("lobbies").toArray();
    // With "private": true both lobbies are listed, still without codes. The private one is
    // flagged so a client knows to ask for its code.
    QCOMPARE(rows.size(), 2);
    for (const QJsonValue& row : rows) {
        QVERIFY(row.toObject().value("code").toString().isEmpty());
        if (row.toObject().value("id") == priv.value("id"))
            QVERIFY(row.toObject().value("private").toBool());
    }
    // A lobby whose host left is gone from the list.
    a->send(QJsonObject{{"t", "leave"}});
    QCOMPARE(expect(*a, "left").value("reason").toString(), "left");
    c->send(QJsonObject{{"t", "list"}, {"private", false}});
    QCOMPARE(expect(*c, "lobbies").value("lobbies").toArray().size(), 0);
}

// Several distinct faults share one answer: a full lobby, one's own lobby and an unknown id all
// give lobby_not_found, and a missing, wrong or unknown code all give wrong_code.
void TestLobbies::joinErrors_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown id") << "id" << "error:lobby_not_found";
    QTest::newRow("private without code") << "nocode" << "error:wrong_code";
    QTest::newRow("private, wrong code") << "badcode" << "error:wrong_code";
    QTest::newRow("code alone, unknown") << "unknowncode" << "error:wrong_code";
    QTest::newRow("full") << "full" << "error:lobby_not_found";
    QTest::newRow("own lobby") << "own" << "error:lobby_not_found";
}

void TestLobbies::joinErrors()
{
    QFETCH(QString, how);
    QFETCH(QString, error);
    auto host = player("Host");
    auto guest = player("Guest");
    auto third = player("Third");
    QVERIFY(host && guest && third);
    host->send(QJsonObject{{"t", "create"}, {"public", false}, {"ranked", false}, {"mode", "versus"}});
    const QJsonObject lobby = expect(*host, "lobby").value("lobby").toObject();
    const QString id = lobby.value("id").toString();
    // The joiner is the third player, except in the "own" row where the host tries its own lobby.
    TestClient* joiner = third.get();
    QJsonObject join{{"t", "join"}};
    if (how == QLatin1String("id"))
        join.insert("id", "nope");
    else if (how == QLatin1String("nocode"))
        join.insert("id", id);
    else if (how == QLatin1String("badcode"))
        join = QJsonObject{{"t", "join"}, {"id", id}, {"code", "ZZZZZZ"}};
    else if (how == QLatin1String("unknowncode"))
        join.insert("code", "ZZZZZZ");
    else if (how == QLatin1String("own"))
        join = QJsonObject{{"t", "join"}, {"id", id}, {"code", lobby.value("code")}}, joiner = host.get();
    else if (how == QLatin1String("full")) {
        // In the "full" row the guest takes the second slot first. Its lobby updates to guest and
        // host are drained so that quiet(*host) judges only the refused join.
        guest->send(QJsonObject{{"t", "join"}, {"id", id}, {"code", lobby.value("code")}});
        expect(*guest, "lobby");
        expect(*host, "lobby");
        join = QJsonObject{{"t", "join"}, {"id", id}, {"code", lobby.value("code")}};
    }
    joiner->send(join);
    QCOMPARE(kind(next(*joiner)), error);
    // A refused join must send the host nothing.
    QVERIFY(quiet(*host));
}

void TestLobbies::wrongCodesRunOut()
{
    auto host = player("Host");
    auto guesser = player("Guesser");
    QVERIFY(host && guesser);
    host->send(QJsonObject{{"t", "create"}, {"public", false}, {"ranked", false}, {"mode", "versus"}});
    const QString code = expect(*host, "lobby").value("lobby").toObject().value("code").toString();
    // kWrongCodes wrong codes in a row, each answered with wrong_code, use up the allowance inside
    // the window.
    for (int i = 0; i < LobbyLimits::kWrongCodes; ++i) {
        guesser->send(QJsonObject{{"t", "join"}, {"code", QStringLiteral("WRONG%1").arg(i)}});
        QCOMPARE(kind(next(*guesser)), "error:wrong_code");
    }
    // Even the right code is refused until the window passes.
    guesser->send(QJsonObject{{"t", "join"}, {"code", code}});
    // The right code is refused as well, so the lockout does not depend on whether the code is
    // correct.
    QCOMPARE(kind(next(*guesser)), "error:too_many_attempts");
    // Moving the clock forward by the full window ends the lockout, and the same code then joins.
    m_now += LobbyLimits::kWrongCodeWindowMs;
    guesser->send(QJsonObject{{"t", "join"}, {"code", code}});
    QCOMPARE(kind(next(*guesser)), "lobby");
}

void TestLobbies::readyComparesStates()
{
    auto host = player("Host");
    auto guest = player("Guest");
    QVERIFY(host && guest);
    createAndJoin(*host, *guest, false);
    host->send(readyMsg("s1/h1"));
    expect(*host, "lobby");
    expect(*guest, "lobby");
    guest->send(readyMsg("s2/h1"));
    // Differing states send an error to both players, followed by a lobby update in which neither
    // is ready.
    QCOMPARE(kind(next(*host)), "error:state_mismatch");
    QCOMPARE(kind(next(*guest)), "error:state_mismatch");
    const QJsonObject after = expect(*host, "lobby").value("lobby").toObject();
    QVERIFY(!after.value("host").toObject().value("ready").toBool());
    QVERIFY(!after.value("guest").toObject().value("ready").toBool());
    expect(*guest, "lobby");
    // Once the games agree the duel starts.
    QVERIFY(!startDuel(*host, *guest).isEmpty());
}

void TestLobbies::firstToSetInALobby()
{
    auto host = player("Host");
    auto guest = player("Guest");
    QVERIFY(host && guest);
    // A first-to-2 set. Once the guest has joined, the lobby reads "full".
    const QJsonObject lobby = createAndJoin(*host, *guest, false, 2);
    QCOMPARE(lobby.value("ft").toInt(), 2);
    QCOMPARE(lobby.value("state").toString(), "full");
    QString id = startDuel(*host, *guest);
    QVERIFY(!id.isEmpty());
    for (int game = 0; game < 2; ++game) {
        for (TestClient* c : {host.get(), guest.get()}) {
            c->send(QJsonObject{{"t", "playing"}, {"match_id", id}});
            // Both players report winner 1, the host's slot. After two games the host wins the
            // set.
            c->send(QJsonObject{{"t", "result"}, {"match_id", id}, {"winner", 1}, {"slow", 0}, {"lag", 0},
                                {"behind", 0},   {"ping", 30}});
        }
        if (game == 0) {
            for (TestClient* c : {host.get(), guest.get()}) {
                const QJsonObject set = expect(*c, "set");
                QCOMPARE(set.value("target").toInt(), 2);
                // After the first game each side sees the target and the wins per slot, [host,
                // guest] = [1, 0].
                QCOMPARE(set.value("wins").toArray(), QJsonArray({1, 0}));
            }
            for (TestClient* c : {host.get(), guest.get()}) {
                QJsonObject r = readyMsg();
                // The rematch ready carries an empty state and rematch: true. The next game then
                // starts with a new match id, which is used for the next ping reports.
                r.insert("rematch", true);
                c->send(r);
            }
            for (TestClient* c : {host.get(), guest.get()})
                id = expect(*c, "start").value("match_id").toString();
            for (TestClient* c : {host.get(), guest.get()})
                c->send(QJsonObject{{"t", "ping_report"}, {"match_id", id}, {"ms", 30}, {"ok", true}});
            for (TestClient* c : {host.get(), guest.get()})
                expect(*c, "go");
        }
    }
    for (TestClient* c : {host.get(), guest.get()}) {
        const QJsonObject over = expect(*c, "set_over");
        // The second host win reaches the target of 2, so set_over names "Host".
        QCOMPARE(over.value("winner").toString(), "Host");
    }
    // Both leave; the lobby is gone.
    host->send(QJsonObject{{"t", "leave"}});
    QCOMPARE(expect(*host, "left").value("reason").toString(), "left");
    // When the host leaves a finished set, the guest stays and takes over the lobby as slot 1. The
    // lobby ends only when the guest leaves too.
    QCOMPARE(expect(*guest, "lobby").value("you").toInt(), 1); // the guest holds it now
    guest->send(QJsonObject{{"t", "leave"}});
    expect(*guest, "left");
    QCOMPARE(lobbyCount(), 0);
}

// Leaving in the middle of a set counts as quitting. The host gets set_over with why "quit" and
// then "left". The guest is given the set win and is removed with reason "host_left", so the lobby
// is closed instead of handed over.
void TestLobbies::hostLeavingMidSetClosesTheLobby()
{
    auto host = player("Host");
    auto guest = player("Guest");
    QVERIFY(host && guest);
    createAndJoin(*host, *guest, true);
    const QString id = startDuel(*host, *guest);
    QVERIFY(!id.isEmpty());
    host->send(QJsonObject{{"t", "leave"}});
    QCOMPARE(expect(*host, "set_over").value("why").toString(), "quit");
    expect(*host, "left");
    QCOMPARE(expect(*guest, "set_over").value("winner").toString(), "Guest");
    QCOMPARE(expect(*guest, "left").value("reason").toString(), "host_left");
    QCOMPARE(lobbyCount(), 0);
}

void TestLobbies::hostHandsOverWhenIdle()
{
    auto host = player("Host");
    auto guest = player("Guest");
    auto third = player("Third");
    QVERIFY(host && guest && third);
    createAndJoin(*host, *guest, true);
    guest->send(QJsonObject{{"t", "leave"}});
    expect(*guest, "left");
    // After the guest leaves, the host's lobby update has no "guest" key at all.
    QVERIFY(!expect(*host, "lobby").value("lobby").toObject().contains("guest"));
    // A closed connection leaves as well, and the lobby goes to the one who stays.
    third->send(QJsonObject{{"t", "list"}, {"private", false}});
    // The public list is expected to hold only this lobby, so its first row gives the id. The
    // lobby is public, so the id alone joins it.
    const QString id = expect(*third, "lobbies").value("lobbies").toArray()[0].toObject().value("id").toString();
    third->send(QJsonObject{{"t", "join"}, {"id", id}});
    expect(*third, "lobby");
    expect(*host, "lobby");
    // Destroying the client closes its connection. The server treats this as leaving, and the idle
    // lobby passes to the third player.
    host.reset();
    const QJsonObject handed = expect(*third, "lobby");
    QCOMPARE(handed.value("you").toInt(), 1);
    QCOMPARE(handed.value("lobby").toObject().value("host").toObject().value("name").toString(), "Third");
    QCOMPARE(lobbyCount(), 1);
}

void TestLobbies::rankedNeedsAccounts()
{
    auto guest = player("Guesty");
    auto member = player("Member", true);
    QVERIFY(guest && member);
    // A guest cannot create a ranked lobby.
    guest->send(QJsonObject{{"t", "create"}, {"public", true}, {"ranked", true}, {"mode", "versus"}});
    QCOMPARE(kind(next(*guest)), "error:ranked_needs_account");
    // A ranked create that asks for team mode and first to 7 gets versus and first to 2.
    member->send(QJsonObject{{"t", "create"}, {"public", true}, {"ranked", true}, {"mode", "team"}, {"ft", 7}});
    const QJsonObject lobby = expect(*member, "lobby").value("lobby").toObject();
    QCOMPARE(lobby.value("mode").toString(), "versus"); // ranked plays versus, first to 2
    QCOMPARE(lobby.value("ft").toInt(), 2);
    guest->send(QJsonObject{{"t", "join"}, {"id", lobby.value("id")}});
    QCOMPARE(kind(next(*guest)), "error:ranked_needs_account");
    // Two accounts on one network may not play ranked against each other.
    m_server->setAllowSameMachine(false);
    auto other = player("Other", true);
    QVERIFY(other);
    other->send(QJsonObject{{"t", "join"}, {"id", lobby.value("id")}});
    QCOMPARE(kind(next(*other)), "error:same_network");
}

void TestLobbies::floods()
{
    // A player who floods list, create and stage gets answers from cached work, and the server
    // keeps one lobby for it.
    auto flooder = player("Flood");
    auto watcher = player("Watcher");
    QVERIFY(flooder && watcher);
    // Each round sends a create, a stage request and a health text.
    for (int i = 0; i < 100; ++i) {
        flooder->send(QJsonObject{{"t", "create"}, {"public", true}, {"ranked", false}, {"mode", "versus"}});
        flooder->send(QJsonObject{{"t", "stage"}, {"stage", 1000 + i}});
        flooder->send(QJsonObject{{"t", "health"}, {"health", "<b>x</b>"}});
    }
    // The flood is not answered one message at a time, so the test waits a fixed 300 ms before
    // checking the server.
    QTest::qWait(300);
    // Only one lobby remains, even though the player asked for 100.
    QCOMPARE(lobbyCount(), 1);
    watcher->send(QJsonObject{{"t", "list"}, {"private", true}});
    const QJsonArray rows = expect(*watcher, "lobbies").value("lobbies").toArray();
    QCOMPARE(rows.size(), 1);
    // toInt(-1) yields -1 when the field is missing or not a number, so no requested stage shows
    // in the row.
    QCOMPARE(rows[0].toObject().value("stage").toInt(-1), -1);
    // The listed health is "plus1", not the markup text the player sent.
    QCOMPARE(rows[0].toObject().value("health").toString(), "plus1");
}

QTEST_GUILESS_MAIN(TestLobbies)
#include "tst_lobbies.moc"
