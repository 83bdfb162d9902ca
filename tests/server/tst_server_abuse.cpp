// SPDX-License-Identifier: MIT
// The reference lobby server in-process on loopback under hostile use: floods of password work
// from one address, parallel and spread-out guessing, registration and mail floods, the rights
// of its files, and a database that cannot write. Other addresses are 127.0.0.x.
#include "lobby_server.h"
#include "mail_relay.h"
#include "net/lobby/line_framing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace kq::server;

namespace {
/// "error:<code>" for errors, else the type.
QString kind(const QJsonObject& m)
{
    const QString t = m.value("t").toString();
    return t == QLatin1String("error") ? QStringLiteral("error:") + m.value("msg").toString() : t;
}

int modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

/// A plain client from a chosen loopback address; answers other than "online" are collected.
class Client : public QObject
{
public:
    explicit Client(quint16 port, const QString& from = QStringLiteral("127.0.0.1"))
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_framer.feed(m_socket.readAll());
            while (const std::optional<QByteArray> line = m_framer.takeLine()) {
                const QJsonObject m = kq::decodeLine(*line);
                if (m.value(QLatin1String("t")).toString() != QLatin1String("online"))
                    m_inbox << m;
            }
        });
        m_socket.bind(QHostAddress(from), 0);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void send(const QJsonObject& m) { m_socket.write(kq::encodeLine(m)); }
    QJsonObject next(int timeoutMs = 20000)
    {
        if (!QTest::qWaitFor([&] { return !m_inbox.isEmpty(); }, timeoutMs))
            return {};
        return m_inbox.takeFirst();
    }
    bool hasAnswer() const { return !m_inbox.isEmpty(); }
    void hello(const QString& machine = QStringLiteral("pc"))
    {
        send(QJsonObject{{"t", "hello"}, {"proto", 2}, {"machine", machine}, {"client_id", "c"}});
    }
    /// Greets and waits for the welcome.
    bool greet()
    {
        hello();
        return kind(next()) == QLatin1String("welcome");
    }

private:
    QTcpSocket m_socket;
    kq::LineFramer m_framer;
    QList<QJsonObject> m_inbox;
};
} // namespace

class TestServerAbuse : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hashFloodFromOneAddressLeavesOthersLogin();
    void registrationIsLimitedPerAddress();
    void parallelWrongPasswordsMeetTheLimit();
    void guessesFromManyAddressesMeetTheAccountLimit();
    void guessesOnOneAccountDoNotLockOutTheAddress();
    void resetCodesAreLimitedPerAccountAndAddress();
    void mailQueueIsBoundedAndStopsAtOnce();
    void filesAndCodesAreKeptFromOtherUsers();
    void registerRefusesAnOnlineGuestsName();
    void databaseThatCannotWriteIsAServerError();

private:
    ServerOptions baseOptions();
    LobbyServer* startServer(const ServerOptions& options);
    QJsonObject registerAccount(Client& c, const QString& name, const QString& password = "secret1");

    QTemporaryDir m_dir;
    std::unique_ptr<LobbyServer> m_server;
};

void TestServerAbuse::init()
{
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestServerAbuse::cleanup()
{
    m_server.reset();
}

ServerOptions TestServerAbuse::baseOptions()
{
    ServerOptions o;
    o.port = 0;
    o.udpPort = 0;
    o.plain = true;
    o.dataDir = m_dir.filePath("data");
    o.transcriptPath = m_dir.filePath("transcript.jsonl");
    o.hashOps = 1;
    o.hashMemory = 8192;
    o.onlineIntervalMs = 10;
    return o;
}

LobbyServer* TestServerAbuse::startServer(const ServerOptions& options)
{
    m_server.reset();
    m_server = std::make_unique<LobbyServer>(options);
    QString error;
    if (!m_server->start(&error)) {
        qWarning("server did not start: %s", qPrintable(error));
        return nullptr;
    }
    return m_server.get();
}

QJsonObject TestServerAbuse::registerAccount(Client& c, const QString& name, const QString& password)
{
    c.send(QJsonObject{{"t", "register"}, {"name", name}, {"password", password}});
    return c.next();
}

void TestServerAbuse::hashFloodFromOneAddressLeavesOthersLogin()
{
    ServerOptions o = baseOptions();
    // A hash that takes a while, and limits out of the way: only the queue is under test.
    o.hashOps = 2;
    o.hashMemory = 32 * 1024 * 1024;
    o.loginAttempts = 100000;
    o.registerLimit = 100000;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    Client bob(server->port(), "127.0.0.2");
    QVERIFY(bob.greet());
    QCOMPARE(kind(registerAccount(bob, "Bob_2")), QStringLiteral("account"));

    // Forty registrations from one address at once: each is a password hash.
    constexpr int kFlood = 40;
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<Client>(server->port()));
        flood.back()->hello();
        flood.back()->send(QJsonObject{
            {"t", "register"}, {"name", QStringLiteral("Flood_%1").arg(i)}, {"password", "secret1"}});
    }
    QVERIFY(QTest::qWaitFor([&] { return server->stats().value("pending_hashes").toInt() > 0; }, 20000));

    Client other(server->port(), "127.0.0.2");
    QVERIFY(other.greet());
    other.send(QJsonObject{{"t", "login"}, {"name", "Bob_2"}, {"password", "secret1"}});
    QCOMPARE(kind(other.next(60000)), QStringLiteral("account"));
    // The other address was served while most of the flood had not been: it waited behind a
    // small share of it, not behind all of it.
    QVERIFY2(server->store().accountCount() - 1 < kFlood / 2,
             qPrintable(QString::number(server->store().accountCount())));

    // The rest of the flood was turned away at once rather than queued.
    int refused = 0;
    for (auto& client : flood) {
        QCOMPARE(kind(client->next(60000)), QStringLiteral("welcome"));
        const QString answer = kind(client->next(60000));
        if (answer == QLatin1String("error:too_many_attempts"))
            ++refused;
        else
            QCOMPARE(answer, QStringLiteral("account"));
    }
    QVERIFY(refused > 0);
}

void TestServerAbuse::registrationIsLimitedPerAddress()
{
    ServerOptions o = baseOptions();
    o.registerLimit = 3;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    Client a(server->port());
    QVERIFY(a.greet());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(kind(registerAccount(a, QStringLiteral("Ann_%1").arg(i))), QStringLiteral("account"));
    QCOMPARE(kind(registerAccount(a, "Ann_9")), QStringLiteral("error:too_many_attempts"));
    Client b(server->port());
    QVERIFY(b.greet());
    QCOMPARE(kind(registerAccount(b, "Ann_8")), QStringLiteral("error:too_many_attempts"));
    // A refused name costs nothing; another address is not affected.
    Client c(server->port(), "127.0.0.2");
    QVERIFY(c.greet());
    QCOMPARE(kind(registerAccount(c, "Ann_0")), QStringLiteral("error:name_taken"));
    QCOMPARE(kind(registerAccount(c, "Cid_1")), QStringLiteral("account"));
    QCOMPARE(server->store().accountCount(), 4);
}

void TestServerAbuse::parallelWrongPasswordsMeetTheLimit()
{
    ServerOptions o = baseOptions();
    o.loginAttempts = 5;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    {
        Client owner(server->port(), "127.0.0.2");
        QVERIFY(owner.greet());
        QCOMPARE(kind(registerAccount(owner, "Ann_1")), QStringLiteral("account"));
    }
    // Thirty guesses sent at once, before the first is answered.
    std::vector<std::unique_ptr<Client>> guessers;
    for (int i = 0; i < 30; ++i) {
        guessers.push_back(std::make_unique<Client>(server->port()));
        guessers.back()->hello();
        guessers.back()->send(
            QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", QStringLiteral("guess%1").arg(i)}});
    }
    int checked = 0;
    for (auto& guesser : guessers) {
        QCOMPARE(kind(guesser->next()), QStringLiteral("welcome"));
        const QString answer = kind(guesser->next());
        if (answer == QLatin1String("error:bad_login"))
            ++checked;
        else
            QCOMPARE(answer, QStringLiteral("error:too_many_attempts"));
    }
    QVERIFY2(checked <= 5, qPrintable(QString::number(checked)));
}

void TestServerAbuse::guessesFromManyAddressesMeetTheAccountLimit()
{
    ServerOptions o = baseOptions();
    o.loginAttempts = 2; // per address and account; the account itself takes 4 before waiting
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    {
        Client owner(server->port(), "127.0.0.2");
        QVERIFY(owner.greet());
        QCOMPARE(kind(registerAccount(owner, "Ann_1")), QStringLiteral("account"));
    }
    QStringList answers;
    for (int i = 0; i < 10; ++i) {
        Client guesser(server->port(), QStringLiteral("127.0.1.%1").arg(i + 1));
        QVERIFY(guesser.greet());
        guesser.send(QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", "wrong!!"}});
        answers << kind(guesser.next());
    }
    // The first four are checked; after them the account makes every address wait.
    QCOMPARE(answers.mid(0, 4), QStringList(4, "error:bad_login"));
    QVERIFY2(answers.mid(4).contains("error:too_many_attempts"), qPrintable(answers.join(' ')));
    // The same holds for a name that has no account: the limit does not tell which exist.
    QStringList missing;
    for (int i = 0; i < 10; ++i) {
        Client guesser(server->port(), QStringLiteral("127.0.2.%1").arg(i + 1));
        QVERIFY(guesser.greet());
        guesser.send(QJsonObject{{"t", "login"}, {"name", "Nobody_1"}, {"password", "wrong!!"}});
        missing << kind(guesser.next());
    }
    QCOMPARE(missing.mid(0, 4), QStringList(4, "error:bad_login"));
    QVERIFY(missing.mid(4).contains("error:too_many_attempts"));
}

void TestServerAbuse::guessesOnOneAccountDoNotLockOutTheAddress()
{
    ServerOptions o = baseOptions();
    o.loginAttempts = 2;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    Client setup(server->port(), "127.0.0.2");
    QVERIFY(setup.greet());
    QCOMPARE(kind(registerAccount(setup, "Ann_1")), QStringLiteral("account"));
    QCOMPARE(kind(registerAccount(setup, "Bob_1", "bobpass")), QStringLiteral("account"));

    // Somebody behind a shared address guesses at Ann until turned away...
    Client guesser(server->port());
    QVERIFY(guesser.greet());
    const QJsonObject wrong{{"t", "login"}, {"name", "Ann_1"}, {"password", "nope!!"}};
    guesser.send(wrong);
    QCOMPARE(kind(guesser.next()), QStringLiteral("error:bad_login"));
    guesser.send(wrong);
    QCOMPARE(kind(guesser.next()), QStringLiteral("error:bad_login"));
    guesser.send(wrong);
    QCOMPARE(kind(guesser.next()), QStringLiteral("error:too_many_attempts"));
    // ...while Bob behind the same address still logs in, and Ann from her own address.
    Client bob(server->port());
    QVERIFY(bob.greet());
    bob.send(QJsonObject{{"t", "login"}, {"name", "Bob_1"}, {"password", "bobpass"}});
    QCOMPARE(kind(bob.next()), QStringLiteral("account"));
    Client ann(server->port(), "127.0.0.3");
    QVERIFY(ann.greet());
    ann.send(QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", "secret1"}});
    QCOMPARE(kind(ann.next()), QStringLiteral("account"));
}

void TestServerAbuse::resetCodesAreLimitedPerAccountAndAddress()
{
    LobbyServer* server = startServer(baseOptions()); // 10 mail requests per address
    QVERIFY(server);
    Client a(server->port());
    QVERIFY(a.greet());
    a.send(QJsonObject{{"t", "email_code"}, {"email", "ann@example.org"}, {"purpose", "register"}});
    const QString code = a.next().value("code").toString();
    a.send(QJsonObject{{"t", "register"},
                       {"name", "Ann_1"},
                       {"password", "secret1"},
                       {"email", "ann@example.org"},
                       {"code", code}});
    QCOMPARE(kind(a.next()), QStringLiteral("account"));

    const QDir drop(m_dir.filePath("data/mail"));
    auto resetMails = [&] {
        int n = 0;
        for (const QString& name : drop.entryList(QDir::Files)) {
            QFile f(drop.filePath(name));
            n += f.open(QIODevice::ReadOnly) && f.readAll().contains("password reset") ? 1 : 0;
        }
        return n;
    };
    Client b(server->port(), "127.0.0.2");
    QVERIFY(b.greet());
    QStringList answers;
    for (int i = 0; i < 12; ++i) {
        b.send(QJsonObject{{"t", "reset_code"}, {"name", "Ann_1"}});
        answers << kind(b.next());
    }
    // The same answer throughout while the address may ask, but the victim gets three mails.
    QCOMPARE(answers.mid(0, 10), QStringList(10, "code_sent"));
    QCOMPARE(answers.mid(10), QStringList(2, "error:too_many_attempts"));
    QCOMPARE(resetMails(), 3);
    // Other addresses do not get more mails out of the account either.
    Client c(server->port(), "127.0.0.3");
    QVERIFY(c.greet());
    c.send(QJsonObject{{"t", "reset_code"}, {"name", "ann@example.org"}});
    QCOMPARE(kind(c.next()), QStringLiteral("code_sent"));
    QCOMPARE(resetMails(), 3);
}

void TestServerAbuse::mailQueueIsBoundedAndStopsAtOnce()
{
    // A relay that takes connections and never says a word.
    QTcpServer deadRelay;
    QVERIFY(deadRelay.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    connect(&deadRelay, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = deadRelay.nextPendingConnection())
            held << s;
    });
    QStringList log;
    auto relay = std::make_unique<MailRelay>(
        MailRelayConfig{QStringLiteral("smtp://127.0.0.1:%1").arg(deadRelay.serverPort()),
                        "noreply@torvak.invalid",
                        {},
                        {},
                        4});
    relay->setLog([&log](const QString& line) { log << line; });
    int answered = 0;
    auto send = [&](int i) {
        return relay->send(QStringLiteral("victim%1@example.org").arg(i), "Your password reset code",
                           QStringLiteral("enter the code 4242%1").arg(i, 2, 10, QLatin1Char('0')),
                           [&answered](const QString&) { ++answered; });
    };
    // Two transfers hang at the relay; four wait; the next is dropped with a log line.
    QVERIFY(send(0));
    QVERIFY(send(1));
    QVERIFY(QTest::qWaitFor([&] { return held.size() == 2 && relay->queued() == 0; }, 10000));
    for (int i = 2; i < 6; ++i)
        QVERIFY(send(i));
    QCOMPARE(relay->queued(), 4);
    QVERIFY(!send(6));
    QCOMPARE(log.size(), 1);
    QVERIFY(log.last().contains("queue full"));

    // Stopping does not wait for the dead relay (a transfer gives up only after 30 s).
    QElapsedTimer stop;
    stop.start();
    relay.reset();
    QVERIFY2(stop.elapsed() < 15000, qPrintable(QString::number(stop.elapsed())));
    QCOMPARE(answered, 0);
    // Every mail not sent is named in the log, without its text.
    QCOMPARE(log.size(), 1 + 6);
    for (const QString& line : log.mid(1)) {
        QVERIFY2(line.contains("not sent") && line.contains("victim"), qPrintable(line));
        QVERIFY(!line.contains("4242"));
    }
    qDeleteAll(held);
}

void TestServerAbuse::filesAndCodesAreKeptFromOtherUsers()
{
    // An older version left the folder and its database open to every local user.
    const QString data = m_dir.filePath("data");
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther));
    {
        QFile old(data + "/accounts.sqlite");
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    }
    LobbyServer* server = startServer(baseOptions());
    QVERIFY(server);
    Client a(server->port());
    QVERIFY(a.greet());
    a.send(QJsonObject{{"t", "email_code"}, {"email", "ann@example.org"}, {"purpose", "register"}});
    const QString code = a.next().value("code").toString();
    a.send(QJsonObject{{"t", "register"},
                       {"name", "Ann_1"},
                       {"password", "secret1"},
                       {"email", "ann@example.org"},
                       {"code", code}});
    QCOMPARE(kind(a.next()), QStringLiteral("account"));
    a.send(QJsonObject{{"t", "reset_code"}, {"name", "Ann_1"}});
    QCOMPARE(kind(a.next()), QStringLiteral("code_sent"));

    QCOMPARE(modeOf(data), 0700);
    for (const QString& file : {QStringLiteral("accounts.sqlite"), QStringLiteral("accounts.sqlite-wal"),
                                QStringLiteral("accounts.sqlite-shm"), QStringLiteral("code_secret")})
        QCOMPARE(modeOf(data + "/" + file), 0600);
    QCOMPARE(modeOf(m_dir.filePath("transcript.jsonl")), 0600);
    QCOMPARE(modeOf(data + "/mail"), 0700);

    // The pending reset code cannot be found from the database alone: trying every six-digit
    // code against a plain digest would find it at once.
    QString resetCode;
    for (const QString& name : QDir(data + "/mail").entryList(QDir::Files)) {
        QFile f(data + "/mail/" + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        if (text.contains("password reset"))
            resetCode = text.section("code ", 1).left(6);
    }
    QCOMPARE(resetCode.size(), 6);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
        db.setDatabaseName(data + "/accounts.sqlite");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT code_digest FROM reset_codes"));
        QVERIFY(q.next());
        const QString stored = q.value(0).toString();
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored !=
                QString::fromLatin1(
                    QCryptographicHash::hash(resetCode.toUtf8(), QCryptographicHash::Sha256).toHex()));
    }
    QSqlDatabase::removeDatabase("peek");
}

void TestServerAbuse::registerRefusesAnOnlineGuestsName()
{
    LobbyServer* server = startServer(baseOptions());
    QVERIFY(server);
    Client guest(server->port());
    QVERIFY(guest.greet());
    guest.send(QJsonObject{{"t", "guest"}, {"name", "Zed_1"}});
    const QJsonObject record = guest.next();
    QCOMPARE(kind(record), QStringLiteral("account"));
    QCOMPARE(record.value("name").toString(), QStringLiteral("Zed_1"));
    Client other(server->port(), "127.0.0.2");
    QVERIFY(other.greet());
    QCOMPARE(kind(registerAccount(other, "zed_1")), QStringLiteral("error:name_taken"));
    QCOMPARE(server->store().accountCount(), 0);
}

void TestServerAbuse::databaseThatCannotWriteIsAServerError()
{
    LobbyServer* server = startServer(baseOptions());
    QVERIFY(server);
    Client a(server->port());
    QVERIFY(a.greet());
    QCOMPARE(kind(registerAccount(a, "Ann_1")), QStringLiteral("account"));
    // As with a full disk: reads work, writes fail.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith("kq_accounts_")) {
            QSqlQuery pragma(QSqlDatabase::database(name));
            QVERIFY(pragma.exec("PRAGMA query_only = ON"));
        }
    }
    Client b(server->port(), "127.0.0.2");
    QVERIFY(b.greet());
    QCOMPARE(kind(registerAccount(b, "Bob_1")), QStringLiteral("error:server_error"));
    QCOMPARE(kind(registerAccount(b, "Ann_1")), QStringLiteral("error:name_taken"));
}

QTEST_GUILESS_MAIN(TestServerAbuse)
#include "tst_server_abuse.moc"
