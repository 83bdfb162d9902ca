// SPDX-License-Identifier: MIT
// Changes to an account: rename, password, e-mail, and the password reset with a code.
#include "account_record.h"
#include "account_rules.h"
#include "client_connection.h"
#include "file_modes.h"
#include "lobby_server.h"
#include "mail_relay.h"
#include "session_handlers.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <algorithm>

namespace kq::server {

namespace {
/// E-mail and reset codes are good for this long.
constexpr qint64 kCodeLifetimeSeconds = 15 * 60;

/// A mail the relay did not take goes into the transcript; the code in it does not.
void logMailFailure(LobbyServer& server, quint64 conn, const QString& purpose, const QString& error)
{
    server.transcript().event(
        conn, QStringLiteral("mail_failed"),
        QJsonObject{{QStringLiteral("purpose"), purpose}, {QStringLiteral("error"), error}});
}

bool requireAccount(ClientConnection* c)
{
    if (c->session().accountId)
        return true;
    c->sendError(QStringLiteral("login first"));
    return false;
}
} // namespace

void SessionHandlers::onRename(ClientConnection* c, const msg::Rename& m)
{
    if (!requireAccount(c))
        return;
    const QString name = m.name.trimmed();
    if (const QString error = nameError(name); !error.isEmpty()) {
        c->sendError(error);
        return;
    }
    AccountStore& store = m_server.store();
    const std::optional<Account> account = store.accountById(*c->session().accountId);
    if (!account)
        return;
    const qint64 now = nowSeconds();
    if (const qint64 wait = renameWaitSeconds(*account, now); wait > 0) {
        msg::ServerError error;
        error.code = QStringLiteral("rename_wait");
        error.seconds = static_cast<int>(std::min<qint64>(wait, msg::limits::kSeconds));
        c->send(error);
        return;
    }
    const bool guestHasIt = nameKey(name) != nameKey(account->name) && m_server.isNameOnline(name);
    if (name != account->name && (guestHasIt || !store.rename(account->id, name, now))) {
        c->sendError(QStringLiteral("name_taken"));
        return;
    }
    m_server.nameOffline(c->session().name);
    c->session().name = name;
    m_server.nameOnline(name);
    sendAccount(c);
}

void SessionHandlers::onPasswordChange(ClientConnection* c, const msg::PasswordChange& m)
{
    if (!requireAccount(c) || !requireSecure(c) || c->session().busy)
        return;
    // Counted when it starts, like a login, so parallel guesses of the old password meet the limit.
    const QString limitKey =
        QStringLiteral("change|%1|%2").arg(addressKey(c->peerAddress())).arg(*c->session().accountId);
    if (m_limiter.blocked(limitKey, nowMs())) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return;
    }
    const QString oldPassword = m.oldPassword;
    const QString newPassword = m.password;
    if (const QString error = passwordError(newPassword); !error.isEmpty()) {
        c->sendError(error);
        return;
    }
    const std::optional<Account> account = m_server.store().accountById(*c->session().accountId);
    if (!account)
        return;
    const QByteArray stored = account->passwordHash;
    const HashCost cost = m_cost;
    const qint64 accountId = account->id;
    const bool queued = runHashJob(
        c,
        [stored, oldPassword, newPassword, cost] {
            return verifyPassword(stored, oldPassword) ? QVariant(hashPassword(newPassword, cost))
                                                       : QVariant();
        },
        [this, accountId, limitKey](ClientConnection* conn, const QVariant& result) {
            const QByteArray hash = result.toByteArray();
            if (hash.isEmpty()) {
                conn->sendError(QStringLiteral("bad_login"));
                return;
            }
            m_limiter.refund(limitKey);
            AccountStore& store = m_server.store();
            store.setPasswordHash(accountId, hash);
            // A new password ends every session, this PC gets a fresh one.
            store.removeSessions(accountId);
            const QString token = randomToken();
            const QString digest = secretDigest(token);
            store.addSession(accountId, digest, conn->session().machine, nowSeconds());
            conn->session().sessionDigest = digest;
            logOutOthers(accountId, conn, QStringLiteral("session_expired"));
            conn->send(msg::PasswordChanged{token});
        });
    if (queued)
        m_limiter.failed(limitKey, nowMs());
}

void SessionHandlers::onEmailCode(ClientConnection* c, const msg::EmailCode& m)
{
    const QString email = m.email.trimmed();
    const QString purpose =
        m.purpose == QLatin1String("register") ? QStringLiteral("register") : QStringLiteral("change");
    if (purpose == QLatin1String("change") && !requireAccount(c))
        return;
    // Every request may send a mail: an address asks only so often, and one recipient gets
    // only so many whoever asks.
    if (!m_codeLimiter.take(addressKey(c->peerAddress()), nowMs())) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return;
    }
    if (const QString error = emailError(email); !error.isEmpty()) {
        c->sendError(error);
        return;
    }
    if (!m_mailLimiter.take(QStringLiteral("email|") + email.toLower(), nowMs())) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return;
    }
    AccountStore& store = m_server.store();
    const qint64 self = c->session().accountId.value_or(0);
    if (store.emailTaken(email, self)) {
        c->sendError(QStringLiteral("email_taken"));
        return;
    }
    const QString code = randomCode();
    if (!store.putEmailCode(email, purpose, self, code, nowSeconds() + kCodeLifetimeSeconds)) {
        c->sendError(QStringLiteral("server_error"));
        return;
    }
    const QString subject = QStringLiteral("Your confirmation code");
    const QString body =
        QStringLiteral("Enter the code %1 in the launcher to confirm this address.").arg(code);
    msg::CodeSent answer{purpose, QString()};
    if (MailRelay* relay = m_server.mailRelay()) {
        // The player reads the code from the mail, so "code_sent" waits for the relay's answer
        // and never carries the code.
        QPointer<ClientConnection> conn(c);
        const quint64 connId = c->id();
        LobbyServer& server = m_server;
        const bool queued =
            relay->send(email, subject, body, [conn, connId, &server, purpose, answer](const QString& error) {
                if (!error.isEmpty())
                    logMailFailure(server, connId, purpose, error);
                if (!conn)
                    return;
                if (error.isEmpty())
                    conn->send(answer);
                else
                    conn->sendError(QStringLiteral("email_invalid"));
            });
        // A full queue (the relay is far behind): the player may ask again later.
        if (!queued)
            c->sendError(QStringLiteral("server_busy"));
        return;
    }
    dropMail(email, subject, body);
    // Without a mail relay a new account's code comes back to the launcher, which fills it in:
    // the address is then unconfirmed, which is all this server can offer. A change of address
    // on an existing account is confirmed only through the mail itself.
    if (purpose == QLatin1String("register"))
        answer.code = code;
    c->send(answer);
}

void SessionHandlers::onEmailSet(ClientConnection* c, const msg::EmailSet& m)
{
    if (!requireAccount(c) || !requireSecure(c))
        return;
    const QString email = m.email.trimmed();
    const QString code = m.code.trimmed();
    if (const QString error = emailError(email); !error.isEmpty()) {
        c->sendError(error);
        return;
    }
    AccountStore& store = m_server.store();
    const qint64 self = *c->session().accountId;
    if (store.emailTaken(email, self)) {
        c->sendError(QStringLiteral("email_taken"));
        return;
    }
    if (!store.takeEmailCode(email, QStringLiteral("change"), code, nowSeconds())) {
        c->sendError(QStringLiteral("code_invalid"));
        return;
    }
    store.setEmail(self, email);
    c->send(msg::EmailSaved{email});
}

void SessionHandlers::onResetCode(ClientConnection* c, const msg::ResetCode& m)
{
    // Each request may send a mail: an address asks only so often.
    if (!m_codeLimiter.take(addressKey(c->peerAddress()), nowMs())) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return;
    }
    const QString name = m.name.trimmed();
    const std::optional<Account> account =
        name.isEmpty() ? std::nullopt : m_server.store().accountByLogin(name, true);
    // An account gets only a few codes an hour, whoever asks; the answer stays the same so that
    // the limit does not tell which names exist. The last code sent stays good meanwhile.
    const bool mailAllowed = account && !account->email.isEmpty() &&
                             m_mailLimiter.take(QStringLiteral("reset|%1").arg(account->id), nowMs());
    if (mailAllowed) {
        const QString code = randomCode();
        m_server.store().putResetCode(account->id, code, nowSeconds() + kCodeLifetimeSeconds);
        const QString subject = QStringLiteral("Your password reset code");
        const QString body =
            QStringLiteral("Account %1: enter the code %2 in the launcher to set a new password.")
                .arg(account->login, code);
        if (MailRelay* relay = m_server.mailRelay()) {
            // The answer below goes out at once whatever the relay says: waiting for it, or an
            // error, would tell which names have an address. A failure is only logged.
            const quint64 connId = c->id();
            LobbyServer& server = m_server;
            relay->send(account->email, subject, body, [connId, &server](const QString& error) {
                if (!error.isEmpty())
                    logMailFailure(server, connId, QStringLiteral("reset"), error);
            });
        } else {
            dropMail(account->email, subject, body);
        }
    }
    // The same answer whether or not the account exists or has an address: the reset must not
    // tell strangers which names are registered. The code itself never travels back here.
    c->send(msg::CodeSent{QStringLiteral("reset"), QString()});
}

void SessionHandlers::onReset(ClientConnection* c, const msg::Reset& m)
{
    if (!requireSecure(c) || c->session().busy)
        return;
    const QString peer = QStringLiteral("reset|") + addressKey(c->peerAddress());
    if (m_limiter.blocked(peer, nowMs())) {
        c->sendError(QStringLiteral("too_many_attempts"));
        return;
    }
    const QString name = m.name.trimmed();
    const QString code = m.code.trimmed();
    const QString password = m.password;
    if (const QString error = passwordError(password); !error.isEmpty()) {
        c->sendError(error);
        return;
    }
    AccountStore& store = m_server.store();
    const std::optional<Account> account = name.isEmpty() ? std::nullopt : store.accountByLogin(name, true);
    if (!account || !store.takeResetCode(account->id, code, nowSeconds())) {
        m_limiter.failed(peer, nowMs());
        c->sendError(QStringLiteral("code_invalid"));
        return;
    }
    const HashCost cost = m_cost;
    const qint64 accountId = account->id;
    runHashJob(
        c, [password, cost] { return QVariant(hashPassword(password, cost)); },
        [this, accountId](ClientConnection* conn, const QVariant& hash) {
            AccountStore& accounts = m_server.store();
            const std::optional<Account> current = accounts.accountById(accountId);
            if (!current || hash.toByteArray().isEmpty()) {
                conn->sendError(QStringLiteral("code_invalid"));
                return;
            }
            accounts.setPasswordHash(accountId, hash.toByteArray());
            accounts.removeSessions(accountId);
            logOutOthers(accountId, conn, QStringLiteral("session_expired"));
            if (current->banned) {
                kickBanned(conn);
                return;
            }
            completeLogin(conn, *current, true, {});
        });
}

void SessionHandlers::dropMail(const QString& to, const QString& subject, const QString& body)
{
    const QString dataDir = m_server.options().dataDir;
    if (dataDir.isEmpty())
        return;
    QDir dir(dataDir);
    if (!dir.mkpath(QStringLiteral("mail")))
        return;
    makePrivate(dir.filePath(QStringLiteral("mail")));
    // The file name is ours alone; nothing the player typed goes into a path.
    const QString fileName = QStringLiteral("mail/%1_%2.txt").arg(nowMs()).arg(++m_mailCounter);
    QFile file(dir.filePath(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QStringLiteral("To: %1\nSubject: %2\n\n%3\n").arg(to, subject, body).toUtf8());
}

} // namespace kq::server
