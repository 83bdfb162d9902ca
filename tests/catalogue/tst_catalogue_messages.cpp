// SPDX-License-Identifier: MIT
// Every message record of both directions: the example of each type survives parsing exactly,
// every record round-trips, absent and wrong-typed fields give the defaults, and the values
// that come from outside are clamped, capped and held to safe ids.
#include "catalogue_samples.h"
#include "net/lobby/catalogue.h"
#include "net/lobby/catalogue_types.h"

#include <QJsonDocument>
#include <QTest>

using namespace kq::msg;
using kq::test::catalogueSamples;
using kq::test::sampleFor;

// Lets QTest data columns and QFETCH carry a Direction value, which both data-driven tests in this
// class depend on.
Q_DECLARE_METATYPE(kq::msg::Direction)

namespace {

// Aborts the whole run with qFatal when a literal does not parse, so a typo in a test message
// fails loudly instead of becoming an empty object that a test could accidentally pass with.
QJsonObject json(const char* text)
{
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray(text), &error).object();
    if (error.error != QJsonParseError::NoError)
        qFatal("test JSON does not parse: %s", text);
    return o;
}

/// The value at a path like "p1/char" or "bracket/0/p"; undefined when there is none.
QJsonValue valueAt(const QJsonObject& root, const QString& path)
{
    // Walks the path one segment at a time, starting from the whole message; a segment is taken as
    // an index only when the current value is an array and the segment reads as an integer,
    // otherwise as an object key.
    QJsonValue v = root;
    for (const QString& part : path.split(u'/')) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        // For "bracket/0/p" the walk goes key "bracket", then index 0 of that array, then key "p".
        // A number segment on an object, as in "chars/3", is looked up as a key. An index past the
        // end, or any step into a scalar, yields Undefined.
        if (v.isArray() && isIndex)
            v = index < v.toArray().size() ? v.toArray().at(index) : QJsonValue(QJsonValue::Undefined);
        else if (v.isObject())
            v = v.toObject().value(part);
        else
            return QJsonValue(QJsonValue::Undefined);
    }
    return v;
}

/// A value of another JSON type than the given one.
QJsonValue wrongTyped(const QJsonValue& v)
{
    // Each JSON type maps to a value of a different type: string to number, number to string, bool
    // to the number 1 rather than a bool, and array and object to each other. Null and undefined
    // map to the string "null".
    switch (v.type()) {
    case QJsonValue::String:
        return 7;
    case QJsonValue::Double:
        return QStringLiteral("7");
    case QJsonValue::Bool:
        return 1;
    case QJsonValue::Array:
        return QJsonObject{{QStringLiteral("x"), 1}};
    case QJsonValue::Object:
        return QJsonArray{QStringLiteral("x")};
    default:
        return QStringLiteral("null");
    }
}

// Only ToClient prints "in"; Both would also print "out", but row names are only built for
// ToClient and ToServer.
QString directionName(Direction d)
{
    return d == Direction::ToClient ? QStringLiteral("in") : QStringLiteral("out");
}

} // namespace

// The samples are read once in initTestCase, which runs before any data function, so every _data
// slot and test slot below sees the same loaded list.
class TestCatalogueMessages : public QObject
{
    Q_OBJECT

    QList<kq::test::Sample> m_samples;

private slots:
    void initTestCase()
    {
        m_samples = catalogueSamples();
        // catalogueSamples returns an empty list when the file cannot be opened, and also when it
        // holds only blanks and comments. This check turns either case into one clear failure
        // instead of every later loop passing vacuously.
        QVERIFY2(!m_samples.isEmpty(), "samples.jsonl not found");
    }

    // The check runs both ways. Every catalogue type of each direction must have a sample
    // travelling that way, and every sample's "t" must be a catalogue type of its own direction.
    void everyTypeHasAnExample()
    {
        for (Direction d : {Direction::ToClient, Direction::ToServer})
            for (const QString& type : catalogueTypes(d))
                QVERIFY2(!sampleFor(m_samples, d, type).isEmpty(),
                         qPrintable(directionName(d) + u' ' + type));
        // And no example of a type the catalogue lacks (a misspelt "t").
        for (const auto& s : m_samples)
            QVERIFY2(isCatalogueType(s.direction, typeOf(s.message)), qPrintable(typeOf(s.message)));
    }

    void examplesParseExactly_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QJsonObject>("message");
        // A sample marked both yields two rows, "in X" and "out X", so a both record is checked
        // through each direction's catalogue.
        for (const auto& s : m_samples)
            for (Direction d : {Direction::ToClient, Direction::ToServer})
                if (travels(s.direction, d))
                    QTest::addRow("%s %s", qPrintable(directionName(d)), qPrintable(typeOf(s.message)))
                        << d << s.message;
    }
    void examplesParseExactly()
    {
        // Every field of the example holds a non-default value: a key the record misspells, drops
        // or writes differently makes the written message differ from the example.
        QFETCH(Direction, direction);
        QFETCH(QJsonObject, message);
        // canonicalMessage parses the message as the record of its type in that direction and
        // writes it back. It is empty only when the type is unknown in that direction, which would
        // be a bad sample here.
        const auto canonical = canonicalMessage(direction, message);
        QVERIFY(canonical.has_value());
        QCOMPARE(*canonical, message);
    }

    void recordsRoundTrip()
    {
        // The generic lambda is instantiated once per record type R, so each assertion below uses
        // R::kType as its failure text to name the record at fault.
        forEveryRecord([&]<class R>() {
            // A record of both directions has its sample looked up as ToClient; sampleFor accepts
            // a both sample for either direction, so the lookup still finds it.
            const Direction d = R::kDirection == Direction::Both ? Direction::ToClient : R::kDirection;
            const QJsonObject sample = sampleFor(m_samples, d, QLatin1String(R::kType));
            const R full = R::parse(sample);
            // The first check compares records, the second compares JSON. A field that parse reads
            // but toJson drops passes the first and fails the second.
            QVERIFY2(R::parse(full.toJson()) == full, R::kType);
            QVERIFY2(full.toJson() == sample, R::kType);
            // The bare typed message exercises the all-defaults path, where optional fields are
            // omitted on output and must still read back equal.
            const R empty = R::parse(typed(R::kType));
            QVERIFY2(R::parse(empty.toJson()) == empty, R::kType);
            QVERIFY2(kq::msg::everyRecordRoundTrips(sample), R::kType);
        });
    }

    void absentFieldsGiveTheRecordDefaults()
    {
        // A default-constructed record is what an empty message reads as, so code that builds a
        // record and code that receives one agree on every default.
        forEveryRecord([&]<class R>() {
            // Hello is skipped at compile time because its default-constructed form carries the
            // launcher's own constants, while parsing an empty greeting yields zeros.
            if constexpr (!std::is_same_v<R, Hello>)
                QVERIFY2(R::parse(typed(R::kType)) == R{}, R::kType);
        });
        // The greeting is the exception: built, it carries this launcher's constants; received
        // without them, it reads as an old client.
        const Hello received = Hello::parse(typed("hello"));
        // A received greeting without proto or relay reads 0 for both, while a built Hello{}
        // carries proto 2 and writes version "3.4.0" and edition "kq".
        QCOMPARE(received.proto, 0);
        QCOMPARE(received.relay, 0);
        QVERIFY(!received.privateLobbies);
        QCOMPARE(Hello{}.proto, 2);
        QCOMPARE(Hello{}.toJson().value(QStringLiteral("version")).toString(), QStringLiteral("3.4.0"));
        QCOMPARE(Hello{}.toJson().value(QStringLiteral("edition")).toString(), QStringLiteral("kq"));
    }

    void wrongTypedFieldsCountAsAbsent_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QJsonObject>("message");
        // Same rows as examplesParseExactly, one per sample and direction it travels.
        for (const auto& s : m_samples)
            for (Direction d : {Direction::ToClient, Direction::ToServer})
                if (travels(s.direction, d))
                    QTest::addRow("%s %s", qPrintable(directionName(d)), qPrintable(typeOf(s.message)))
                        << d << s.message;
    }
    void wrongTypedFieldsCountAsAbsent()
    {
        QFETCH(Direction, direction);
        QFETCH(QJsonObject, message);
        // Every field except "t" is replaced by a value of another JSON type. Keeping "t" keeps
        // the type recognisable, and a nested object is swapped whole for an array.
        QJsonObject wrong;
        for (auto it = message.begin(); it != message.end(); ++it)
            wrong.insert(it.key(), it.key() == u"t" ? it.value() : wrongTyped(it.value()));
        // The whole canonical output must match that of the bare typed message, so each mistyped
        // field reads exactly as if it were absent.
        QCOMPARE(*canonicalMessage(direction, wrong),
                 *canonicalMessage(direction, typed(qPrintable(typeOf(message)))));
    }

    void outsideValuesAreBounded_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected"); // JSON text, or "undefined" for an absent field
        const Direction in = Direction::ToClient;
        const Direction out = Direction::ToServer;
        // Each row gives a direction, a message literal, a path into the canonical output and the
        // expected JSON text; the message goes through json(), so a malformed literal aborts the
        // run.
        auto row = [](const char* name, Direction d, const char* message, const char* path,
                      const char* expected) {
            QTest::newRow(name) << d << json(message) << QString::fromLatin1(path) << QByteArray(expected);
        };
        // the match record
        row("fighter above roster", in, R"({"t":"start","p1":{"char":99}})", "p1/char", "42");
        row("fighter below roster", in, R"({"t":"start","p1":{"char":-1}})", "p1/char", "0");
        row("costume above", in, R"({"t":"start","p2":{"costume":7}})", "p2/costume", "2");
        row("costume below", in, R"({"t":"start","p2":{"costume":-3}})", "p2/costume", "0");
        row("look not hex", in, R"({"t":"start","p1":{"custom":"xyz"}})", "p1/custom", R"("")");
        // An id containing path separators, or one that is too long, is written as an empty string
        // rather than being dropped.
        row("match id path", in, R"({"t":"start","match_id":"../../runs/x"})", "match_id", R"("")");
        row("match id too long", in,
            R"({"t":"start","match_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})",
            "match_id", R"("")");
        // Unknown and missing stages both read as -1, so a receiver cannot tell them apart.
        row("stage unknown", in, R"({"t":"start","stage":500})", "stage", "-1");
        row("stage missing", in, R"({"t":"start"})", "stage", "-1");
        // A port outside the 16-bit range falls back to the same 7701 that a missing port gets.
        row("udp port out of range", in, R"({"t":"start","udp_port":70000})", "udp_port", "7701");
        row("udp port missing", in, R"({"t":"start"})", "udp_port", "7701");
        row("role out of range", in, R"({"t":"start","role":7})", "role", "0");
        row("role as float", in, R"({"t":"start","role":2.0})", "role", "2");
        // Invalid and absent can differ: team_size 0 becomes 1, while a missing team_size becomes
        // 3.
        row("team size zero", in, R"({"t":"start","team_size":0})", "team_size", "1");
        row("team size missing", in, R"({"t":"start"})", "team_size", "3");
        // 1e300 is capped at 9007199254740992, which is 2^53, the edge of the integers a double
        // holds exactly.
        row("seed huge", in, R"({"t":"start","seed":1e300})", "seed", "9007199254740992");
        // A p3 sent as an object is not written at all, unlike the strings above that become "".
        row("p3 object", in, R"({"t":"start","p1":{"p3":{"a":1}}})", "p1/p3", "undefined");
        row("promo absent", in, R"({"t":"start"})", "promo", "undefined");
        row("tourney id unsafe", in, R"({"t":"start","tourney":"a/b"})", "tourney", R"("")");
        row("token with blank", in, R"({"t":"start","token":"a b"})", "token", R"("")");
        row("watch fighter", in, R"({"t":"watch","p2":{"char":1000}})", "p2/char", "42");
        // account
        row("elo missing", in, R"({"t":"account"})", "elo", "500");
        // A number sent as text counts as absent, so the elo "600" reads as the default 500.
        row("elo as text", in, R"({"t":"account","elo":"600"})", "elo", "500");
        row("rank missing", in, R"({"t":"account"})", "rank", "15");
        row("rank above badges", in, R"({"t":"account","rank":99})", "rank", "40");
        row("login defaults to name", in, R"({"t":"account","name":"Ken"})", "login", R"("Ken")");
        // An empty session or one containing a blank is omitted entirely from the output, not
        // written as "".
        row("session empty", in, R"({"t":"account","session":""})", "session", "undefined");
        row("session with blank", in, R"({"t":"account","session":"a b"})", "session", "undefined");
        row("online absent stays absent", in, R"({"t":"account"})", "online", "undefined");
        row("online as text", in, R"({"t":"account","online":"5"})", "online", "undefined");
        // Key "07" is dropped, as is "x". Key "3" is kept, with wins -2 raised to 0 and the absent
        // losses written as 0.
        row("chars keys", in, R"({"t":"account","chars":{"07":{"wins":1},"3":{"wins":-2},"x":{}}})", "chars",
            R"({"3":{"wins":0,"losses":0}})");
        row("poll voted default", in, R"({"t":"account","poll":{}})", "poll/voted", "-1");
        // Invalid settings fields are dropped one by one, here leaving an empty object.
        row("settings invalid fields", in, R"({"t":"account","settings":{"delay":"1","region":"../"}})",
            "settings", "{}");
        // Each setting is clamped on its own: delay 9 gives 3, max_ping -5 gives 0, and char_index
        // 77 gives 42.
        row("settings clamped", out, R"({"t":"settings","data":{"delay":9,"max_ping":-5,"char_index":77}})",
            "data", R"({"delay":3,"max_ping":0,"char_index":42})");
        row("settings costumes", out, R"({"t":"settings","data":{"costumes":{"07":1,"3":5}}})",
            "data/costumes", R"({"3":2})");
        // offer and session
        row("ping clamped", in, R"({"t":"confirm","ping":1e9})", "ping", "60000");
        row("offer seconds missing", in, R"({"t":"confirm"})", "seconds", "15");
        row("offer seconds negative", in, R"({"t":"confirm","seconds":-5})", "seconds", "0");
        row("rated rank missing", in, R"({"t":"rated"})", "rank", "-1");
        row("rated short set", in, R"({"t":"rated","set":[1]})", "set", "undefined");
        row("rated quit", in, R"({"t":"rated","quit":5})", "quit", "2");
        row("set target missing", in, R"({"t":"set"})", "target", "2");
        // 150 becomes 100 and -3 becomes 0, and the third value does not appear in the output.
        row("slow pct clamped", in, R"({"t":"slow_end","who":["a","b"],"pct":[150,-3,50]})", "pct",
            "[100,0]");
        row("cancel reason unsafe", in, R"({"t":"cancel","reason":"a\nb"})", "reason", R"("")");
        // lobbies
        row("lobby code blank", in, R"({"t":"lobby","lobby":{"code":"AB CD"}})", "lobby/code", R"("")");
        row("lobby state missing", in, R"({"t":"lobbies","lobbies":[{}]})", "lobbies/0/state", R"("open")");
        row("lobby max missing", in, R"({"t":"lobbies","lobbies":[{}]})", "lobbies/0/max", "8");
        row("lobby max clamped", in, R"({"t":"lobbies","lobbies":[{"max":100}]})", "lobbies/0/max", "8");
        row("lobby empty host", in, R"({"t":"lobby","lobby":{"host":{}}})", "lobby/host", "undefined");
        row("lobby nameless guest", in, R"({"t":"lobby","lobby":{"guest":{"name":""}}})", "lobby/guest",
            "undefined");
        // Non-object elements are skipped, so the object with id L1 moves up to index 0.
        row("lobby non-object elements", in, R"({"t":"lobbies","lobbies":[1,"x",{"id":"L1"}]})",
            "lobbies/0/id", R"("L1")");
        row("lobby you out of range", in, R"({"t":"lobby","you":5})", "you", "undefined");
        row("lobby you absent", in, R"({"t":"lobby"})", "you", "undefined");
        row("lobby you zero", in, R"({"t":"lobby","you":0})", "you", "0");
        row("lobby stage missing", in, R"({"t":"lobby","lobby":{}})", "lobby/stage", "-1");
        // A group create drops the ranked field. Its max of 2 is raised to 3, and a missing max
        // becomes 8.
        row("group lobby fields only", out, R"({"t":"create","group":true,"ranked":true,"max":2})", "ranked",
            "undefined");
        row("group lobby size", out, R"({"t":"create","group":true,"max":2})", "max", "3");
        row("group lobby size missing", out, R"({"t":"create","group":true})", "max", "8");
        // spectating
        row("spec data not base64", in, R"({"t":"spec","data":"not base64!"})", "data", R"("")");
        row("spec from negative", out, R"({"t":"spec","from":-4})", "from", "0");
        row("invite lobby unsafe", in, R"({"t":"invite","lobby":"x/y"})", "lobby", R"("")");
        // peer path
        row("peer port out of range", in, R"({"t":"peer","public":["1.2.3.4",70000]})", "public",
            "undefined");
        row("relay host blank", in, R"({"t":"relay","host":"evil host"})", "host", R"("")");
        row("relay host name", in, R"({"t":"relay","host":"turn-1.example.org"})", "host",
            R"("turn-1.example.org")");
        row("relay port zero", in, R"({"t":"relay","port":0})", "port", "3478");
        row("probe role", in, R"({"t":"probe","role":3})", "role", "0");
        // "1.2.3" is not a complete dotted address, so it is written as "".
        row("ready lan address", out, R"({"t":"ready","local_ip":"1.2.3"})", "local_ip", R"("")");
        // social
        row("friend name line break", in, R"({"t":"friend_status","name":"a\nb"})", "name", R"("ab")");
        row("friend status unsafe", in, R"({"t":"friend_status","status":"../"})", "status", R"("")");
        // The 40-character name keeps its first 32 characters.
        row("name capped", in, R"({"t":"blocked","name":"0123456789012345678901234567890123456789"})", "name",
            R"("01234567890123456789012345678901")");
        row("history result", in, R"({"t":"history","matches":[{"res":"X","me":50}]})", "matches/0/res",
            R"("")");
        row("history fighter", in, R"({"t":"history","matches":[{"res":"X","me":50}]})", "matches/0/me",
            "42");
        row("leaderboard rank missing", in, R"({"t":"leaderboard","top":[{}]})", "top/0/rank", "-1");
        // tournament
        row("bracket names keep sides", in, R"({"t":"tourney","bracket":[{"p":[1,"B"]}]})", "bracket/0/p",
            R"(["","B"])");
        row("bracket id unsafe", in, R"({"t":"tourney","bracket":[{"id":"W1/2"}]})", "bracket/0/id", R"("")");
        row("tourney min players", in, R"({"t":"tourney"})", "min_players", "4");
        // "A":"x" is not a number and the empty key is dropped; 300 is capped at 255.
        row("tourney tags", in, R"({"t":"tourney","tags":{"A":"x","B":300,"":1}})", "tags", R"({"B":255})");
        row("rps choice unknown", out, R"({"t":"rps","choice":"X"})", "choice", R"("")");
        row("rps choice doubled", out, R"({"t":"rps","choice":"RR"})", "choice", R"("")");
        row("rps seconds missing", in, R"({"t":"rps"})", "seconds", "20");
        // logs and errors
        row("log piece number", out, R"({"t":"log","i":100,"n":100})", "i", "63");
        row("log pieces", out, R"({"t":"log","i":100,"n":100})", "n", "64");
        row("error code not text", in, R"({"t":"error","msg":5})", "msg", R"("")");
        // The 70-character code keeps its first 64 characters.
        row("error code capped", in,
            R"({"t":"error","msg":"0123456789012345678901234567890123456789012345678901234567890123456789"})",
            "msg", R"("0123456789012345678901234567890123456789012345678901234567890123")");
        // what goes out: only the fields that belong
        row("casual search", out, R"({"t":"quick","ranked":false})", "ranked", "undefined");
        row("search wifi wrong type", out, R"({"t":"quick","wifi":"yes"})", "wifi", "undefined");
        row("leave without lobby", out, R"({"t":"leave","forfeit":true})", "forfeit", "undefined");
        row("old client", out, R"({"t":"hello"})", "proto", "0");
    }
    void outsideValuesAreBounded()
    {
        QFETCH(Direction, direction);
        QFETCH(QJsonObject, message);
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        const auto canonical = canonicalMessage(direction, message);
        QVERIFY(canonical.has_value());
        const QJsonValue actual = valueAt(*canonical, path);
        if (expected == "undefined") {
            QVERIFY2(actual.isUndefined(),
                     qPrintable(QJsonDocument(*canonical).toJson(QJsonDocument::Compact)));
            return;
        }
        // QJsonDocument parses only an object or array at top level, so the expected text is
        // wrapped in brackets to allow scalars and then element 0 is taken.
        const QJsonValue wanted = QJsonDocument::fromJson("[" + expected + "]").array().at(0);
        QCOMPARE(actual, wanted);
    }

    // 3000 friends are cut to limits::kList, and 100 rank names to limits::kRankMax + 1.
    void longListsAreCut()
    {
        QJsonArray many;
        for (int i = 0; i < 3000; ++i)
            many.append(
                QJsonObject{{QStringLiteral("id"), i}, {QStringLiteral("name"), QStringLiteral("p")}});
        const Friends friends = Friends::parse(QJsonObject{{QStringLiteral("list"), many}});
        QCOMPARE(friends.list.size(), limits::kList);
        QJsonArray names;
        for (int i = 0; i < 100; ++i)
            names.append(QStringLiteral("rank"));
        QCOMPARE(Account::parse(QJsonObject{{QStringLiteral("rank_names"), names}}).rankNames.size(),
                 limits::kRankMax + 1);
    }

    // On the way out "friends" carries no list, so the list is dropped. On the way in, an absent
    // list is written as [].
    void bothDirectionsOfOneTypeName()
    {
        // "friends" asks for the lists on the way out and carries them on the way in.
        QCOMPARE(*canonicalMessage(Direction::ToServer, json(R"({"t":"friends","list":[{"id":1}]})")),
                 json(R"({"t":"friends"})"));
        QCOMPARE(
            canonicalMessage(Direction::ToClient, json(R"({"t":"friends"})"))->value(QStringLiteral("list")),
            QJsonValue(QJsonArray()));
        // The lookup is per direction, so a type of the other direction, an unknown type, a
        // missing "t" or a non-text "t" all give no result.
        QVERIFY(!canonicalMessage(Direction::ToClient, json(R"({"t":"hello"})")).has_value());
        QVERIFY(!canonicalMessage(Direction::ToServer, json(R"({"t":"welcome"})")).has_value());
        QVERIFY(!canonicalMessage(Direction::ToClient, json(R"({"t":"no_such_type"})")).has_value());
        QVERIFY(!canonicalMessage(Direction::ToClient, QJsonObject()).has_value());
        QVERIFY(!canonicalMessage(Direction::ToClient, json(R"({"t":5})")).has_value());
    }

    void outgoingShapes()
    {
        QCOMPARE(Quick{}.toJson(), json(R"({"t":"quick"})"));
        // byCode trims and upper-cases, so " ab12 " is sent as "AB12".
        QCOMPARE(JoinLobby::byCode(QStringLiteral(" ab12 ")).toJson(), json(R"({"t":"join","code":"AB12"})"));
        // Empty fields are left out of the output rather than written as "".
        QCOMPARE((Register{QStringLiteral("n"), QStringLiteral("p"), {}, {}}).toJson(),
                 json(R"({"t":"register","name":"n","password":"p"})"));
        QCOMPARE((FriendAdd{{}, true}).toJson(), json(R"({"t":"friend_add","last_opp":true})"));
        // When last_opp is set, a name in the same message is read as empty.
        QCOMPARE(FriendAdd::parse(json(R"({"last_opp":true,"name":"x"})")).name, QString());
        QCOMPARE(Leave{}.toJson(), json(R"({"t":"leave"})"));
        CreateLobby group;
        group.group = true;
        group.ft = 2;
        group.isPublic = true;
        // A group lobby writes max 8 even though it was never set, and writes no ranked field.
        QCOMPARE(group.toJson(), json(R"({"t":"create","group":true,"ft":2,"max":8,"public":true})"));
        const RelayAddr noAddress{QStringLiteral("m1"), {}};
        QCOMPARE(noAddress.toJson(), json(R"({"t":"relay_addr","match_id":"m1"})"));
    }

    void serverSettingsPresence()
    {
        // Only the fields the server has override the local ones.
        const OnlineSettingsData some =
            OnlineSettingsData::fromJson(json(R"({"delay":2,"region_lock":false})"));
        // Each field is an optional: only present, well-typed fields are set, and toJson writes
        // back just those.
        QVERIFY(some.delay == std::optional<int>(2));
        QVERIFY(some.regionLock == std::optional<bool>(false));
        QVERIFY(!some.maxPing.has_value());
        QVERIFY(!some.isEmpty());
        QCOMPARE(some.toJson(), json(R"({"delay":2,"region_lock":false})"));
        // A mistyped delay and an unknown key leave nothing set, so isEmpty holds.
        QVERIFY(OnlineSettingsData::fromJson(json(R"({"delay":"2","bogus":1})")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCatalogueMessages)
#include "tst_catalogue_messages.moc"
