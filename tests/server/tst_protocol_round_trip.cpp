// SPDX-License-Identifier: MIT
// Both ends of the lobby protocol on one table of sample records. What the launcher's link
// writes, the server reads back as it reads a connection's lines (framing, then its dispatcher),
// field for field; what the server encodes for a launcher, the link hands its subscribers
// unchanged. Every type the server acts on and every record it sends needs a sample: one added
// to the server without a sample here fails the coverage checks.
#include "account_record.h"
#include "client_connection.h"
#include "lobby_server.h"
#include "net/lobby/dispatcher.h"
#include "net/lobby/line_framing.h"
#include "net/lobby/lobby_link.h"

#include <QJsonDocument>
#include <QTest>
#include <functional>
#include <optional>

using namespace kq;
using namespace kq::server;

namespace {

/// The launcher's link with the socket left out: the lines send() would write.
class WireLink : public LobbyLink
{
public:
    using LobbyLink::LobbyLink;
    // Each line that sendServer produced, in send order. launcherToServer requires exactly one
    // line per record.
    QList<QByteArray> lines;

protected:
    // Stands in for the socket write. send() still builds and encodes the message, but the bytes
    // are kept in lines. Returning true reports the write as done, so send() succeeds with no
    // connection.
    bool sendServer(const QJsonObject& message) override
    {
        lines << encodeLine(message);
        return true;
    }
};

// Compact JSON of a message. It is used only in failure texts, so a sent record and a read record
// can be compared by eye.
QString text(const QJsonObject& message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

/// The one message of a single wire line, read as a connection reads it.
std::optional<QJsonObject> readLine(const QByteArray& wire)
{
    // A fresh framer per wire line, so bytes left from an earlier sample can never join this one.
    LineFramer framer;
    if (!framer.feed(wire))
        return std::nullopt;
    // The line must be complete and must be the only content. Bytes still pending after it mean
    // the encoder wrote a second line or trailing data, and the sample fails instead of being read
    // from its first part.
    const std::optional<QByteArray> line = framer.takeLine();
    if (!line || framer.pendingBytes() != 0)
        return std::nullopt;
    // A line that does not decode leaves the optional empty, which the callers also report as "not
    // one line".
    return decodeLine(*line);
}

/// Empty when the record crossed unchanged, else what went wrong.
template <msg::MessageRecord R> QString launcherToServer(const R& record)
{
    // A new link per record, so lines from earlier samples never enter the count below.
    WireLink link;
    // Both conditions are needed. send() must succeed, and it must write exactly one line: zero
    // lines means the record was dropped, two means it was split.
    if (!link.send(record) || link.lines.size() != 1)
        return QStringLiteral("the link wrote %1 lines").arg(link.lines.size());
    const std::optional<QJsonObject> message = readLine(link.lines.first());
    if (!message)
        return QStringLiteral("not one line: ") + QString::fromUtf8(link.lines.first());
    // The server's dispatcher with a handler for R alone, so a message that decodes as some other
    // type is not Handled and the failure text shows the message.
    msg::ServerMessageDispatcher server;
    std::optional<R> read;
    server.on<R>([&read](const R& r) { read = r; });
    // Handled is not enough by itself; the handler must also have run and stored the record it
    // read.
    if (server.dispatch(*message) != msg::DispatchResult::Handled || !read)
        return QStringLiteral("the server did not read ") + text(*message);
    // Compared with the record's own operator==, so every field that operator looks at must
    // survive encoding and decoding. The failure text shows both sides as JSON.
    if (!(*read == record))
        return QStringLiteral("sent %1, read %2").arg(text(record.toJson()), text(read->toJson()));
    // An empty QString is the pass value; recordsCrossUnchanged checks it with isEmpty().
    return {};
}

// The reverse path. The record is encoded for a launcher and framed as one line, as the server
// writes it. It is then handed to a launcher link as an incoming message, and whatever the link
// passes to subscribers is compared with the original.
template <msg::MessageRecord R> QString serverToLauncher(const R& record)
{
    // Framing runs here too, so a server encoding that holds a newline or leaves extra bytes fails
    // as "not one line".
    const std::optional<QJsonObject> message = readLine(encodeLine(encodeForLauncher(record)));
    if (!message)
        return QStringLiteral("not one line");
    // A link that never connected: its own handling runs first, as on a live connection.
    LobbyLink link;
    std::optional<R> read;
    // Subscribers attach through incoming(). A record the link keeps to itself never reaches this
    // handler and fails as "did not hand on", which is why the table holds only errors that pass
    // through.
    link.incoming().on<R>([&read](const R& r) { read = r; });
    link.onServerMessage(*message);
    if (!read)
        return QStringLiteral("the launcher did not hand on ") + text(*message);
    if (!(*read == record))
        return QStringLiteral("sent %1, read %2").arg(text(record.toJson()), text(read->toJson()));
    return {};
}

// One table row: the wire type name used by the coverage checks, which end sends it, and a closure
// that runs the round trip and returns a failure text, or an empty one on success.
struct Sample
{
    QString type;
    bool toServer = false;
    std::function<QString()> check;
};

// The direction comes from the record type at compile time, and types marked Both are refused
// there, so each row tests exactly one path. The closure captures the record by value, so it stays
// usable after this helper returns and the table keeps it.
template <msg::MessageRecord R> Sample sample(R record)
{
    static_assert(R::kDirection != msg::Direction::Both, "a sample travels one way");
    constexpr bool toServer = R::kDirection == msg::Direction::ToServer;
    // check starts empty and is filled below with the path that matches the direction.
    Sample s{QLatin1String(R::kType), toServer, {}};
    if constexpr (toServer)
        s.check = [record] { return launcherToServer(record); };
    else
        s.check = [record] { return serverToLauncher(record); };
    return s;
}

// Every field differs from its default, so a field one end drops or misnames shows.

msg::ProfileFields profile()
{
    msg::ProfileFields p;
    p.fighter = 7;
    p.costume = 1;
    // 160 characters (16 repeated 10 times), long enough that cutting the value short on either
    // end changes it.
    p.custom = QStringLiteral("0123456789abcdef").repeated(10);
    p.side = 2;
    p.region = QStringLiteral("SEA");
    p.regionLock = true;
    p.strict = true;
    p.wifi = true;
    p.noWifi = true;
    p.voice = true;
    return p;
}

msg::OnlineSettingsData settings()
{
    msg::OnlineSettingsData d;
    d.charIndex = 4;
    // Keys are character indexes as strings. Two entries make an encoder that keeps only one of
    // them show up as a mismatch.
    d.costumes = QJsonObject{{QStringLiteral("4"), 2}, {QStringLiteral("16"), 1}};
    d.delay = 2;
    d.keys = 3;
    d.maxPing = 150;
    d.side = 1;
    d.region = QStringLiteral("OCE");
    d.regionLock = true;
    d.strict = true;
    d.noWifi = true;
    return d;
}

msg::Hello hello()
{
    msg::Hello h;
    h.profile = profile();
    h.clientId = QStringLiteral("3f2b8c1e-1111-4a4a-9b9b-0123456789ab");
    h.machine = QStringLiteral("0123456789abcdef0123456789abcdef");
    h.build = QStringLiteral("00112233aabbccdd");
    h.tzRegion = QStringLiteral("EU");
    return h;
}

msg::Account account()
{
    msg::Account a;
    a.admin = true;
    a.name = QStringLiteral("Ryu.Fan");
    a.login = QStringLiteral("ryufan");
    a.email = QStringLiteral("ryu@example.org");
    a.renameIn = 5400;
    a.elo = 1234;
    a.games = 50;
    a.wins = 30;
    a.rank = 7;
    a.tag = 3;
    // Two entries with different values, so a list that loses or reorders an entry compares
    // unequal.
    a.chars = {{4, {10, 5}}, {16, {1, 2}}};
    a.rankNames = rankNames();
    a.online = 321;
    a.poll = {QStringLiteral("p1"), QStringLiteral("More stages?"), true, 1};
    a.notice = {QStringLiteral("Maintenance tonight"), 1700000000};
    a.session = QStringLiteral("tok-9");
    a.settings = settings();
    return a;
}

msg::Account guest()
{
    // Built by the server's own guestRecord, so the test covers the guest record as the server
    // actually makes it, not a handmade copy.
    return guestRecord(QStringLiteral("Guest_42"), 5);
}

// seconds defaults to 0. In the table only rename_wait passes a count (5400), so both the zero and
// the nonzero case cross.
msg::ServerError error(const char* code, int seconds = 0)
{
    msg::ServerError e;
    e.code = QLatin1String(code);
    e.seconds = seconds;
    return e;
}

msg::MatchPlayer matchPlayer(const char* name, int fighter)
{
    msg::MatchPlayer p;
    p.name = QLatin1String(name);
    p.fighter = fighter;
    p.costume = 2;
    p.custom = QStringLiteral("00ff").repeated(40);
    p.rank = 9;
    p.tag = 2;
    return p;
}

msg::Start start()
{
    msg::MatchRecord m;
    m.matchId = QStringLiteral("9f3a0c1d2e4b5a67");
    m.role = 2;
    m.p1 = matchPlayer("Ryu.Fan", 4);
    m.p2 = matchPlayer("Ken_2", 16);
    m.queue = true;
    m.ranked = true;
    m.mode = QStringLiteral("versus");
    m.seed = 123456789;
    // A negative value, so an end that reads this field as unsigned, or drops negatives, fails the
    // comparison.
    m.stage = -1;
    m.health = QStringLiteral("plus1");
    m.token = QStringLiteral("0123456789abcdef0123456789abcdef");
    m.udpPort = 7711;
    return msg::Start{m};
}

msg::LobbyUpdate queueLobby()
{
    msg::LobbyPlayer host{QStringLiteral("Ryu.Fan"), 3, 7, QStringLiteral("Gold II"), 1234, 4, QStringLiteral("EU"),
                          false};
    msg::LobbyPlayer guest{QStringLiteral("Ken_2"), 1, 9, QStringLiteral("Silver II"), 1190, 16,
                           QStringLiteral("USA"), false};
    msg::LobbyUpdate u;
    u.lobby.id = QStringLiteral("a1b2c3d4e5f60718");
    u.lobby.queue = true;
    u.lobby.ranked = false;
    u.lobby.state = QStringLiteral("playing");
    u.lobby.mode = QStringLiteral("versus");
    u.lobby.health = QStringLiteral("plus1");
    u.lobby.ft = 2;
    u.lobby.host = host;
    u.lobby.guest = guest;
    // The first player is the host's name, taken from the host record so the two cannot drift
    // apart.
    u.lobby.first = host.name;
    u.you = 2;
    u.quick = true;
    return u;
}

msg::Lobbies lobbyList()
{
    msg::Lobbies list;
    // Both lobbies derive from queueLobby's record and differ only in the fields changed below.
    // The first is open and public with no guest. The second is full and private with the guest
    // restored.
    msg::LobbyRecord open = queueLobby().lobby;
    open.queue = false;
    open.state = QStringLiteral("open");
    // reset() leaves the guest absent, so the empty case of the optional crosses next to the
    // filled one in the second lobby.
    open.guest.reset();
    open.isPublic = true;
    list.lobbies << open;
    msg::LobbyRecord closed = open;
    closed.id = QStringLiteral("0f0e0d0c0b0a");
    closed.isPublic = false;
    closed.isPrivate = true;
    closed.state = QStringLiteral("full");
    closed.guest = queueLobby().lobby.guest;
    list.lobbies << closed;
    return list;
}

msg::Cancel cancel()
{
    msg::Cancel c;
    c.matchId = QStringLiteral("9f3a0c1d2e4b5a67");
    c.reason = QStringLiteral("ping");
    c.you = true;
    c.ping = 180;
    return c;
}

const QList<Sample>& samples()
{
    // Built once, on the first call. recordsCrossUnchanged_data and recordsCrossUnchanged both
    // index into it, so a row number means the same sample in both. Several types appear more than
    // once (Register, EmailCode, Quick, Accept, CreateLobby, SetScore, Rated, SetOver and others)
    // to cover different field combinations. JoinLobby::byCode is given a code with spaces and
    // lower case, and must read back equal to whatever byCode stored.
    static const QList<Sample> table = {
        // launcher to server
        sample(hello()),
        sample(msg::Ping{}),
        sample(msg::Guest{QStringLiteral("Player_1")}),
        sample(msg::Login{QStringLiteral("ryufan"), QStringLiteral(" pässwörd 1")}),
        sample(msg::Register{QStringLiteral("Ryu.Fan"), QStringLiteral("secret 1"), QString(), QString()}),
        sample(msg::Register{QStringLiteral("Ryu.Fan"), QStringLiteral("secret 1"),
                             QStringLiteral("ryu@example.org"), QStringLiteral("123456")}),
        sample(msg::Auth{QStringLiteral("tok.en-1234/ABC==")}),
        sample(msg::Logout{QStringLiteral("tok123")}),
        sample(msg::Profile{profile()}),
        sample(msg::Settings{settings()}),
        sample(msg::Rename{QStringLiteral("Ken_2")}),
        sample(msg::PasswordChange{QStringLiteral("old one"), QStringLiteral("new one 2")}),
        sample(msg::EmailCode{QStringLiteral("ryu@example.org"), QStringLiteral("register")}),
        sample(msg::EmailCode{QStringLiteral("ryu@example.org"), QStringLiteral("change")}),
        sample(msg::EmailSet{QStringLiteral("ryu@example.org"), QStringLiteral("654321")}),
        sample(msg::ResetCode{QStringLiteral("ryu@example.org")}),
        sample(msg::Reset{QStringLiteral("ryufan"), QStringLiteral("123456"), QStringLiteral("new secret")}),
        sample(msg::Quick{true, true, true}),
        sample(msg::Quick{false, false, true}),
        sample(msg::QuickCancel{}),
        sample(msg::Accept{QStringLiteral("9f3a0c1d2e4b5a67"), true}),
        sample(msg::Accept{QStringLiteral("9f3a0c1d2e4b5a67"), false}),
        sample(msg::PingReport{QStringLiteral("9f3a0c1d2e4b5a67"), 42, true}),
        sample(msg::Leave{}),
        sample(msg::Leave{QStringLiteral("a1b2c3d4e5f60718"), true}),
        sample(msg::Ready{QStringLiteral("192.168.1.20"), 7000, QStringLiteral("ab12/cd34"), true, true}),
        sample(msg::Playing{QStringLiteral("9f3a0c1d2e4b5a67")}),
        sample(msg::MatchResult{QStringLiteral("9f3a0c1d2e4b5a67"), 2, 3, 1, 4, 48}),
        sample(msg::Forfeit{QStringLiteral("9f3a0c1d2e4b5a67"), true}),
        sample(msg::OppGone{QStringLiteral("9f3a0c1d2e4b5a67")}),
        sample(msg::LobbyListQuery{true}),
        sample(msg::CreateLobby{false, false, false, QStringLiteral("versus"), 0, 3, 8}),
        sample(msg::CreateLobby{false, true, true, QStringLiteral("versus"), 0, 0, 8}),
        sample(msg::JoinLobby{QStringLiteral("a1b2c3d4e5f6"), QStringLiteral("TXUM7U")}),
        sample(msg::JoinLobby::byCode(QStringLiteral(" txum7u "))),
        sample(msg::StageChoice{4}),
        sample(msg::HealthChoice{QStringLiteral("classic")}),
        // server to launcher
        sample(msg::Welcome{true}),
        sample(account()),
        sample(guest()),
        sample(msg::Online{321}),
        sample(msg::Pong{}),
        sample(msg::LoggedOut{}),
        // The session errors ("banned" ...) end in the link itself; these reach the features.
        sample(error("rename_wait", 5400)),
        sample(error("name_taken")),
        sample(msg::CodeSent{QStringLiteral("register"), QStringLiteral("123456")}),
        sample(msg::CodeSent{QStringLiteral("reset"), QString()}),
        sample(msg::PasswordChanged{QStringLiteral("tok-new")}),
        sample(msg::EmailSaved{QStringLiteral("ryu@example.org")}),
        sample(msg::Queued{true}),
        sample(queueLobby()),
        sample(lobbyList()),
        sample(error("lobby_not_found")),
        sample(error("wrong_code")),
        sample(start()),
        sample(msg::Confirm{QStringLiteral("9f3a0c1d2e4b5a67"), 42, true, 12}),
        sample(msg::Accepted{QStringLiteral("9f3a0c1d2e4b5a67")}),
        sample(msg::Go{QStringLiteral("9f3a0c1d2e4b5a67"), 42}),
        sample(cancel()),
        sample(msg::LeftLobby{QStringLiteral("cancelled")}),
        sample(error("ranked_needs_account")),
        sample(error("same_network")),
        sample(msg::Peer{QStringLiteral("9f3a0c1d2e4b5a67"),
                         {{QStringLiteral("203.0.113.11"), 7000}, {QStringLiteral("192.168.1.20"), 7000}, true}}),
        sample(msg::Probe{QStringLiteral("7c1e"), QStringLiteral("0a1b2c3d"), 2, 7702}),
        sample(msg::ProbePeer{QStringLiteral("7c1e"),
                              {{QStringLiteral("203.0.113.12"), 40000}, {QStringLiteral("192.168.2.20"), 7002}, true}}),
        sample(msg::SetScore{{1, 0}, 2, 30}),
        sample(msg::SetScore{{3, 4}, 0, 30}),
        sample(msg::Rated{-16, 1, 484, 13, msg::IntPair{0, 1}, 0, 0}),
        sample(msg::Rated{64, 0, 564, 12, msg::IntPair{2, 0}, 2, 0}),
        sample(msg::SetOver{QStringLiteral("done"), QStringLiteral("Ann"), QStringLiteral("Bob"), false}),
        sample(msg::SetOver{QStringLiteral("next_timeout"), QString(), QString(), false}),
        sample(error("state_mismatch")),
        sample(error("result_mismatch")),
        sample(error("result_missing")),
    };
    return table;
}

// Distinct type names for one direction, in table order. A type with several samples counts once.
QStringList sampledTypes(bool toServer)
{
    QStringList types;
    for (const Sample& s : samples())
        if (s.toServer == toServer && !types.contains(s.type))
            types << s.type;
    return types;
}

} // namespace

class TestProtocolRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void everyTypeTheServerHandlesHasASample()
    {
        // Built with default options; only its list of handled types is read.
        const LobbyServer server(ServerOptions{});
        const QStringList handled = server.handledTypes();
        // Guards against an empty list: with no handled types the first loop below would check
        // nothing.
        QVERIFY(handled.contains(QStringLiteral("hello")));
        const QStringList sampled = sampledTypes(true);
        // Each handled type needs a sample, and the next loop requires the reverse. A type the
        // server handles but the table lacks, or one sampled but ignored, fails by name.
        for (const QString& type : handled)
            QVERIFY2(sampled.contains(type),
                     qPrintable("no sample of \"" + type + "\", which the server handles"));
        for (const QString& type : sampled)
            QVERIFY2(handled.contains(type),
                     qPrintable("a sample of \"" + type + "\", which the server ignores"));
    }

    void everyRecordTheServerSendsHasASample()
    {
        QStringList sent;
        // forEach calls the templated lambda once per record type the server sends; only each
        // type's wire name is kept.
        SentRecords::forEach([&]<class R>() { sent << QLatin1String(R::kType); });
        const QStringList sampled = sampledTypes(false);
        for (const QString& type : sent)
            QVERIFY2(sampled.contains(type),
                     qPrintable("no sample of \"" + type + "\", which the server sends"));
        for (const QString& type : sampled)
            QVERIFY2(sent.contains(type),
                     qPrintable("a sample of \"" + type + "\", which the server never sends"));
    }

    // One row per sample, named by index, direction and type, for example "0 to server hello", so
    // a failing row points straight at its table entry.
    void recordsCrossUnchanged_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < samples().size(); ++i) {
            const Sample& s = samples().at(i);
            QTest::addRow("%d %s %s", i, s.toServer ? "to server" : "to launcher", qPrintable(s.type)) << i;
        }
    }
    void recordsCrossUnchanged()
    {
        QFETCH(int, index);
        // Runs that row's round trip. Any non-empty text is the failure, shown as the test
        // message.
        const QString failure = samples().at(index).check();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

// Runs without a GUI; the test only needs an event loop.
QTEST_GUILESS_MAIN(TestProtocolRoundTrip)
#include "tst_protocol_round_trip.moc"
