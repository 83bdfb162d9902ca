// SPDX-License-Identifier: MIT
// The greeting, guests, logins, sessions, the profile and stored settings.
#include "account_record.h"
#include "account_rules.h"
#include "client_connection.h"
#include "lobby_server.h"
#include "lobby_board.h"
#include "matchmaker.h"
#include "session_handlers.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <utility>

namespace kq::server {

namespace {
/// A session unused this long is over; the launcher then asks for the password again.
constexpr qint64 kSessionIdleSeconds = 180LL * 24 * 60 * 60;
/// Session tokens are 64 characters; a longer one is not looked up.
constexpr qsizetype kMaxTokenChars = 256;
/// Hash jobs waiting at once, over all connections.
constexpr int kMaxPendingHashes = 256;
/// Hash jobs waiting at once from one address: a flood from one place waits behind itself
/// while everybody else's logins still go through.
constexpr int kMaxPendingHashesPerAddress = 8;
/// Windows of the limits on mails and on new accounts.
constexpr qint64 kTenMinutesMs = 10 * 60 * 1000;
constexpr qint64 kHourMs = 60 * 60 * 1000;
/// Mails one recipient gets per hour, whoever asks for them.
constexpr int kMailsPerRecipient = 3;
} // namespace

SessionHandlers::SessionHandlers(LobbyServer& server, QObject* parent)
    : QObject(parent), m_server(server),
      m_cost(HashCost::from(server.options().hashOps, server.options().hashMemory)),
      m_limiter(server.options().loginAttempts, kTenMinutesMs),
      m_addressLimiter(server.options().loginAttempts * 5, kTenMinutesMs),
      m_codeLimiter(server.options().loginAttempts, kTenMinutesMs),
      m_mailLimiter(kMailsPerRecipient, kHourMs), m_registerLimiter(server.options().registerLimit, kHourMs),
      m_backoff(server.options().loginAttempts * 2)
{
    initSecrets();
    m_pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), 4)));
    handleWith(&SessionHandlers::onHello);
    handleWith(&SessionHandlers::onPing);
    handleWith(&SessionHandlers::onGuest);
    handleWith(&SessionHandlers::onLogin);
    handleWith(&SessionHandlers::onRegister);
    handleWith(&SessionHandlers::onAuth);
    handleWith(&SessionHandlers::onLogout);
    handleWith(&SessionHandlers::onProfile);
    handleWith(&SessionHandlers::onSettings);
    handleWith(&SessionHandlers::onRename);
    handleWith(&SessionHandlers::onPasswordChange);
    handleWith(&SessionHandlers::onEmailCode);
    handleWith(&SessionHandlers::onEmailSet);
    handleWith(&SessionHandlers::onResetCode);
    handleWith(&SessionHandlers::onReset);
    registerMatchHandlers();
}

SessionHandlers::~SessionHandlers()
{
    m_pool.clear();
    m_pool.waitForDone();
}

qint64 SessionHandlers::nowSeconds() const
{
    return QDateTime::currentSecsSinceEpoch();
}

qint64 SessionHandlers::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void SessionHandlers::handle(ClientConnection* c, const QJsonObject& m)
{
    if (c->closing())
        return;
    const QString type = msg::typeOf(m);
    const bool greetingFree =
        type == QLatin1String(msg::Hello::kType) || type == QLatin1String(msg::Ping::kType);
    if (!greetingFree && !c->session().helloed) {
        c->sendError(QStringLiteral("hello first"));
        return;
    }
    ClientConnection* const outer = std::exchange(m_current, c);
    const msg::DispatchResult result = m_dispatcher.dispatch(m);
    m_current = outer;
    // The play messages are not served by this server yet; a player who is not logged in is
    // reminded, a logged-in one is simply not answered.
    if (result != msg::DispatchResult::Handled && !c->session().loggedIn())
        c->sendError(QStringLiteral("login first"));
}

bool SessionHandlers::requireSecure(ClientConnection* c)
{
    if (c->secure())
        return true;
    c->sendError(QStringLiteral("insecure"));
    return false;
}

bool SessionHandlers::runHashJob(ClientConnection* c, std::function<QVariant()> work,
                                 std::function<void(ClientConnection*, const QVariant&)> done)
{
    const QString address = addressKey(c->peerAddress());
    if (m_pendingHashes >= kMaxPendingHashes ||
        m_pendingByAddress.value(address) >= kMaxPendingHashesPerAddress) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return false;
    }
    ++m_pendingHashes;
    ++m_pendingByAddress[address];
    c->session().busy = true;
    QPointer<ClientConnection> target(c);
    m_pool.start([this, target, address, work = std::move(work), done = std::move(done)]() mutable {
        QVariant result = work();
        QMetaObject::invokeMethod(
            this,
            [this, target, address, result, done = std::move(done)] {
                --m_pendingHashes;
                if (--m_pendingByAddress[address] <= 0)
                    m_pendingByAddress.remove(address);
                ClientConnection* conn = target.data();
                if (conn == nullptr || conn->closing())
                    return;
                conn->session().busy = false;
                done(conn, result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void SessionHandlers::onHello(ClientConnection* c, const msg::Hello& m)
{
    ClientSession& s = c->session();
    if (s.helloed) {
        // A launcher greets again after it built the game: only the build is news.
        if (m.proto == 2)
            s.build = m.build;
        return;
    }
    if (m.proto != 2) {
        c->sendError(QStringLiteral("protocol"));
        return;
    }
    s.machine = m.machine;
    s.clientId = m.clientId;
    s.version = m.version;
    s.build = m.build;
    if (m_server.store().machineBanned(s.machine)) {
        kickBanned(c);
        return;
    }
    s.helloed = true;
    s.profile = m.profile;
    c->greeted();
    // Without a mail relay codes come back in "code_sent" (or go to the mail drop).
    c->send(msg::Welcome{m_server.mailRelay() != nullptr});
}

void SessionHandlers::onPing(ClientConnection* c, const msg::Ping&)
{
    c->send(msg::Pong{});
}

QString SessionHandlers::uniqueGuestName(const QString& wanted)
{
    auto inUse = [this](const QString& name) {
        return m_server.isNameOnline(name) || m_server.store().nameTaken(name);
    };
    if (!inUse(wanted))
        return wanted;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->bounded(10, 100000));
        const QString name = wanted.left(15 - suffix.size()) + suffix;
        if (!inUse(name))
            return name;
    }
    return wanted;
}

void SessionHandlers::onGuest(ClientConnection* c, const msg::Guest& m)
{
    if (!m_server.options().allowGuests) {
        c->sendError(QStringLiteral("guests_off"));
        return;
    }
    if (c->session().busy)
        return;
    endLogin(c);
    ClientSession& s = c->session();
    s.guest = true;
    s.name = uniqueGuestName(guestName(m.name));
    s.login = s.name;
    m_server.nameOnline(s.name);
    c->send(guestRecord(s.name, m_server.onlineCount()));
}

void SessionHandlers::onLogin(ClientConnection* c, const msg::Login& m)
{
    if (!requireSecure(c) || c->session().busy)
        return;
    const QString login = m.name.trimmed();
    const QString password = m.password;
    // Attempts count when they start, so guesses sent in parallel meet the limit too. Three
    // limits apply: this address on this account, this address on any account, and this account
    // from anywhere (keyed by the name asked for, so that the answer is the same whether or not
    // the account exists).
    const QString address = addressKey(c->peerAddress());
    const QString accountKey = nameKey(login);
    const QString pairKey = address + QLatin1Char('|') + accountKey;
    const qint64 now = nowMs();
    if (m_limiter.blocked(pairKey, now) || m_addressLimiter.blocked(address, now) ||
        m_backoff.waitMs(accountKey, now) > 0) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return;
    }
    const std::optional<Account> account =
        login.isEmpty() ? std::nullopt : m_server.store().accountByLogin(login);
    const QByteArray hash = account ? account->passwordHash : decoyPasswordHash(m_cost);
    const qint64 accountId = account ? account->id : 0;
    const bool queued = runHashJob(
        c, [hash, password] { return QVariant(verifyPassword(hash, password)); },
        [this, accountId, address, accountKey, pairKey](ClientConnection* conn, const QVariant& ok) {
            const std::optional<Account> current =
                accountId ? m_server.store().accountById(accountId) : std::nullopt;
            if (!ok.toBool() || !current) {
                conn->sendError(QStringLiteral("bad_login"));
                return;
            }
            m_limiter.refund(pairKey);
            m_addressLimiter.refund(address);
            m_backoff.succeeded(accountKey);
            if (current->banned) {
                kickBanned(conn);
                return;
            }
            completeLogin(conn, *current, true, {});
        });
    if (queued) {
        m_limiter.failed(pairKey, now);
        m_addressLimiter.failed(address, now);
        m_backoff.begin(accountKey, now);
    }
}

void SessionHandlers::onRegister(ClientConnection* c, const msg::Register& m)
{
    if (!requireSecure(c) || c->session().busy)
        return;
    const QString name = m.name.trimmed();
    const QString password = m.password;
    const QString email = m.email.trimmed();
    const QString code = m.code.trimmed();
    for (const QString& error : {nameError(name), passwordError(password)}) {
        if (!error.isEmpty()) {
            c->sendError(error);
            return;
        }
    }
    // New accounts are limited per address: each costs a password hash and a row for good.
    const QString address = addressKey(c->peerAddress());
    if (m_registerLimiter.blocked(address, nowMs())) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return;
    }
    AccountStore& store = m_server.store();
    if (!email.isEmpty()) {
        if (const QString error = emailError(email); !error.isEmpty()) {
            c->sendError(error);
            return;
        }
        if (store.emailTaken(email)) {
            c->sendError(QStringLiteral("email_taken"));
            return;
        }
    }
    // A guest who is online keeps the name for as long as they play, as with a rename.
    if (store.nameTaken(name) || m_server.isNameOnline(name)) {
        c->sendError(QStringLiteral("name_taken"));
        return;
    }
    if (!email.isEmpty() && !store.takeEmailCode(email, QStringLiteral("register"), code, nowSeconds())) {
        c->sendError(QStringLiteral("code_invalid"));
        return;
    }
    const HashCost cost = m_cost;
    const bool queued = runHashJob(
        c, [password, cost] { return QVariant(hashPassword(password, cost)); },
        [this, name, email, address](ClientConnection* conn, const QVariant& hash) {
            if (hash.toByteArray().isEmpty()) {
                m_registerLimiter.refund(address);
                conn->sendError(QStringLiteral("server_busy"));
                return;
            }
            // The name may have been taken meanwhile, by an account or by a guest.
            bool nameTaken = m_server.isNameOnline(name);
            const std::optional<Account> account =
                nameTaken ? std::nullopt
                          : m_server.store().createAccount(name, hash.toByteArray(), email, nowSeconds(),
                                                           &nameTaken);
            if (!account) {
                m_registerLimiter.refund(address);
                // A database that cannot write (a full disk) is the server's fault, not the name's.
                conn->sendError(nameTaken ? QStringLiteral("name_taken") : QStringLiteral("server_error"));
                return;
            }
            completeLogin(conn, *account, true, {});
        });
    if (queued)
        m_registerLimiter.failed(address, nowMs());
}

void SessionHandlers::onAuth(ClientConnection* c, const msg::Auth& m)
{
    if (!requireSecure(c) || c->session().busy)
        return;
    const QString& token = m.session;
    const QString digest = secretDigest(token);
    AccountStore& store = m_server.store();
    const std::optional<qint64> id = token.isEmpty() || token.size() > kMaxTokenChars
                                         ? std::nullopt
                                         : store.sessionAccount(digest, nowSeconds(), kSessionIdleSeconds);
    const std::optional<Account> account = id ? store.accountById(*id) : std::nullopt;
    if (!account) {
        c->sendError(QStringLiteral("session_expired"));
        return;
    }
    if (account->banned) {
        kickBanned(c);
        return;
    }
    completeLogin(c, *account, false, digest);
}

void SessionHandlers::onLogout(ClientConnection* c, const msg::Logout&)
{
    ClientSession& s = c->session();
    if (!s.loggedIn()) {
        c->sendError(QStringLiteral("login first"));
        return;
    }
    // The session this connection logged in with ends; other PCs of the account stay logged in.
    if (s.accountId && !s.sessionDigest.isEmpty())
        m_server.store().removeSession(s.sessionDigest);
    endLogin(c);
    c->send(msg::LoggedOut{});
}

void SessionHandlers::onProfile(ClientConnection* c, const msg::Profile& m)
{
    c->session().profile = m.profile;
}

void SessionHandlers::onSettings(ClientConnection* c, const msg::Settings& m)
{
    const ClientSession& s = c->session();
    if (s.guest)
        return;
    if (!s.accountId) {
        c->sendError(QStringLiteral("login first"));
        return;
    }
    // The record keeps only the known fields, each within its range: what is stored is small
    // and reads back the same.
    m_server.store().setSettings(*s.accountId, m.data.toJson());
}

void SessionHandlers::completeLogin(ClientConnection* c, const Account& account, bool newSession,
                                    const QString& sessionDigest)
{
    endLogin(c);
    logOutOthers(account.id, c, QStringLiteral("logged_in_elsewhere"));
    QString token;
    QString digest = sessionDigest;
    const qint64 now = nowSeconds();
    AccountStore& store = m_server.store();
    if (newSession) {
        token = randomToken();
        digest = secretDigest(token);
        if (!store.addSession(account.id, digest, c->session().machine, now)) {
            token.clear();
            digest.clear();
        }
    }
    store.touchLogin(account.id, now);
    ClientSession& s = c->session();
    s.accountId = account.id;
    s.guest = false;
    s.name = account.name;
    s.login = account.login;
    s.sessionDigest = digest;
    m_server.nameOnline(s.name);
    c->send(accountRecord(account, m_server.onlineCount(), token, now));
}

void SessionHandlers::endLogin(ClientConnection* c)
{
    ClientSession& s = c->session();
    if (s.loggedIn())
        m_server.nameOffline(s.name);
    m_server.lobbies().forget(c);
    m_server.matchmaker().forget(c);
    s.accountId.reset();
    s.guest = false;
    s.name.clear();
    s.login.clear();
    s.sessionDigest.clear();
}

void SessionHandlers::logOutOthers(qint64 accountId, ClientConnection* except, const QString& code)
{
    for (ClientConnection* other : m_server.connectionsOfAccount(accountId)) {
        if (other == except)
            continue;
        other->sendError(code);
        endLogin(other);
    }
}

void SessionHandlers::sendAccount(ClientConnection* c, const QString& newSession)
{
    const ClientSession& s = c->session();
    if (!s.accountId)
        return;
    if (const std::optional<Account> account = m_server.store().accountById(*s.accountId))
        c->send(accountRecord(*account, m_server.onlineCount(), newSession, nowSeconds()));
}

void SessionHandlers::kickBanned(ClientConnection* c)
{
    c->sendError(QStringLiteral("banned"));
    endLogin(c);
    c->closeAfterFlush();
}

} // namespace kq::server
