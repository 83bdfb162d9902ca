// SPDX-License-Identifier: MIT
#include "account_controller.h"

#include "core/logs.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_account.h"
#include "net/lobby/server_errors.h"

#include <QDateTime>
#include <utility>

namespace kq {

namespace {
QJsonObject typed(const char* type)
{
    return QJsonObject{{QStringLiteral("t"), QLatin1String(type)}};
}

msg::PendingAccountChange pendingKind(const QString& pending)
{
    if (pending == QLatin1String("rename"))
        return msg::PendingAccountChange::Rename;
    if (pending == QLatin1String("password"))
        return msg::PendingAccountChange::Password;
    if (pending == QLatin1String("email_code"))
        return msg::PendingAccountChange::EmailCode;
    if (pending == QLatin1String("email_set"))
        return msg::PendingAccountChange::EmailSet;
    return msg::PendingAccountChange::None;
}
} // namespace

AccountController::AccountController(LobbyLink* link, AccountHooks hooks, QObject* parent)
    : QObject(parent), m_link(link), m_hooks(std::move(hooks)), m_lastLogin(link->accountLogin())
{
    connect(m_link, &LobbyLink::accountReceived, this, &AccountController::onAccount);
    connect(m_link, &LobbyLink::loggedOut, this, &AccountController::onLoggedOut);
    connect(m_link, &LobbyLink::serverLost, this, [this](bool) { onServerLost(); });
    connect(m_link, &LobbyLink::accountPageRequested, this, [this](const QString& message) {
        // A new welcome keeps the page's mode; only the message line is replaced.
        if (!m_link->loggedIn())
            m_pending.clear();
        setPageMessage(message);
    });
    m_link->route(QStringLiteral("code_sent"), [this](const QJsonObject& m) { onCodeSent(m); });
    m_link->route(QStringLiteral("email_saved"), [this](const QJsonObject& m) { onEmailSaved(m); });
    m_link->route(QStringLiteral("password_changed"), [this](const QJsonObject& m) { onPasswordChanged(m); });
    m_link->route(QStringLiteral("error"), [this](const QJsonObject& m) { onError(m); });
}

qint64 AccountController::now() const
{
    return m_hooks.nowMs ? m_hooks.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

bool AccountController::send(const QJsonObject& message)
{
    return m_link->sendServer(message);
}

void AccountController::setPageMessage(const QString& text)
{
    m_pageMessage = text;
    emit pageChanged();
}

// ---- the account page ----------------------------------------------------------------------

void AccountController::showAccountPage(int mode)
{
    m_mode = (mode >= AccountLogIn && mode <= AccountCreate) ? mode : AccountLogIn;
    m_pageMessage.clear();
    emit pageChanged();
}

AccountPageTexts AccountController::pageTexts() const
{
    return accountPageTexts(m_mode, m_link->mailAvailable(), m_registerEmail);
}

QString AccountController::takeFilledCode()
{
    return std::exchange(m_filledCode, QString());
}

void AccountController::submitAccountPage(const AccountInput& input)
{
    m_pageMessage = m_link->welcomed() ? QString() : QStringLiteral("Not connected to the server.");
    const QString name = input.name.trimmed();
    const QString email = input.email.trimmed();
    const QString code = input.code.trimmed();
    if (m_mode == AccountAskReset) {
        if (name.isEmpty())
            m_pageMessage = QStringLiteral("Enter your account name or e-mail.");
        else
            send(msg::ResetCode{name}.toJson());
        emit pageChanged();
        return;
    }
    if (name.isEmpty() || input.password.isEmpty()) {
        m_pageMessage = QStringLiteral("Enter a name and a password.");
        emit pageChanged();
        return;
    }
    switch (m_mode) {
    case AccountNewPassword:
        send(msg::Reset{name, code, input.password}.toJson());
        break;
    case AccountConfirmCode:
        send(msg::Register{name, input.password, m_registerEmail, code}.toJson());
        break;
    case AccountCreate:
        if (email.isEmpty() || !m_link->mailAvailable()) {
            send(msg::Register{name, input.password, QString(), QString()}.toJson());
        } else {
            // The account is made later, from mode 1, with the code sent to this address.
            m_registerEmail = email;
            send(msg::EmailCode{email, QStringLiteral("register")}.toJson());
        }
        break;
    default:
        send(msg::Login{name, input.password}.toJson());
        break;
    }
    emit pageChanged();
}

void AccountController::onCodeSent(const QJsonObject& message)
{
    const msg::CodeSent sent = msg::CodeSent::parse(message);
    if (sent.purpose == QLatin1String("register") || sent.purpose == QLatin1String("reset")) {
        m_mode = sent.purpose == QLatin1String("register") ? AccountConfirmCode : AccountNewPassword;
        m_pageMessage.clear();
        m_filledCode = sent.code.left(kCodeFieldMax);
        emit pageChanged();
        return;
    }
    m_pending.clear();
    emit emailCodeSent(QStringLiteral("We sent a code to %1. Enter it and press Confirm. Not there within a "
                                      "minute? Check your Spam folder.")
                           .arg(m_pendingEmail),
                       sent.code.left(kCodeFieldMax));
}

// ---- login ---------------------------------------------------------------------------------

void AccountController::onAccount(const QJsonObject& record, bool wasLoggedIn)
{
    // Steps 1 (login state) and 7 (the session token) are the link's; it has done them already.
    const bool guest = m_link->isGuest();
    if (!wasLoggedIn && !guest)
        send(typed("friends"));

    m_isAdmin = record.value(QLatin1String("admin")).toBool(false);
    const QString name = record.value(QLatin1String("name")).toString();
    if (!name.isEmpty())
        m_playerName = name;
    const QString login = record.value(QLatin1String("login")).toString(name);
    if (!guest && login != m_lastLogin) {
        if (!m_lastLogin.isEmpty() && m_hooks.clearSocialState)
            m_hooks.clearSocialState();
        m_lastLogin = login;
    }

    m_accountEmail = record.value(QLatin1String("email")).toString();
    m_renameAllowedAt = now() + qint64(record.value(QLatin1String("rename_in")).toInt(0)) * 1000;
    if (m_pending == QLatin1String("rename")) {
        m_pending.clear();
        emit profileNotice(QStringLiteral("Your in-game name is now %1.").arg(m_playerName));
    }

    m_mmr = record.value(QLatin1String("elo")).toInt(500);
    m_gamesPlayed = record.value(QLatin1String("games")).toInt(0);
    m_gamesWon = record.value(QLatin1String("wins")).toInt(0);
    m_rankNumber = record.value(QLatin1String("rank")).toInt(15);
    m_playerTag = record.value(QLatin1String("tag")).toInt(0);
    m_charStats = record.value(QLatin1String("chars")).toObject();
    m_rankNames = record.value(QLatin1String("rank_names")).toArray();
    if (m_hooks.takePollAndNotice)
        m_hooks.takePollAndNotice(record);

    if (wasLoggedIn) {
        emit profileChanged();
        return;
    }
    m_mode = AccountLogIn;
    m_pageMessage.clear();
    emit pageChanged();
    if (!guest && m_hooks.applyServerSettings)
        m_hooks.applyServerSettings(record.value(QLatin1String("settings")).toObject());
    send(m_link->profileObject());
    if (!(m_hooks.gameOrMatchUnderway && m_hooks.gameOrMatchUnderway()) && m_hooks.showMainPage)
        m_hooks.showMainPage();
    if (m_hooks.runUnattended)
        m_hooks.runUnattended();
    emit profileChanged();
}

void AccountController::logout()
{
    if (!m_link->sendLogout()) {
        // Without a link the server never answers: the token goes now, so the next start asks
        // for a login instead of signing back in with it.
        trace(QStringLiteral("account: logout without a link, the session is forgotten"));
        m_link->forgetSession(true);
        onLoggedOut();
    }
}

void AccountController::onLoggedOut()
{
    m_pending.clear();
    m_mode = AccountLogIn;
    emit pageChanged();
    emit profileChanged();
    if (m_hooks.showAccountPage)
        m_hooks.showAccountPage();
}

void AccountController::onServerLost()
{
    // An answer to a change asked on the lost connection never comes.
    m_pending.clear();
}

// ---- the Profile page's account section ----------------------------------------------------

QString AccountController::shownLogin() const
{
    return m_link->accountLogin().isEmpty() ? m_playerName : m_link->accountLogin();
}

RenameHint AccountController::renameHint() const
{
    return kq::renameHint(m_renameAllowedAt, now());
}

void AccountController::renameAccount(const QString& newName)
{
    const QString name = newName.trimmed();
    if (name.isEmpty() || name == m_playerName)
        return;
    m_pending = QStringLiteral("rename");
    send(msg::Rename{name}.toJson());
}

void AccountController::changePassword(const QString& oldPassword, const QString& newPassword,
                                       const QString& repeated)
{
    if (oldPassword.isEmpty() || newPassword.size() < 6) {
        emit profileError(
            QStringLiteral("Enter your current password and a new one with at least 6 characters."));
        return;
    }
    if (newPassword != repeated) {
        emit profileError(QStringLiteral("The new passwords do not match."));
        return;
    }
    m_pending = QStringLiteral("password");
    send(msg::PasswordChange{oldPassword, newPassword}.toJson());
}

void AccountController::onPasswordChanged(const QJsonObject& message)
{
    m_pending.clear();
    const QString token = msg::PasswordChanged::parse(message).session;
    if (!token.isEmpty())
        m_link->adoptSession(token);
    emit passwordChangeDone();
    emit profileNotice(
        QStringLiteral("Password changed. Other PCs logged into this account were logged out."));
}

void AccountController::requestEmailCode(const QString& email)
{
    const QString address = email.trimmed();
    if (address.isEmpty()) {
        emit profileError(QStringLiteral("Enter an e-mail address."));
        return;
    }
    m_pending = QStringLiteral("email_code");
    m_pendingEmail = address;
    send(msg::EmailCode{address, QStringLiteral("change")}.toJson());
}

void AccountController::confirmEmail(const QString& email, const QString& code)
{
    m_pending = QStringLiteral("email_set");
    send(msg::EmailSet{email.trimmed(), code.trimmed()}.toJson());
}

void AccountController::onEmailSaved(const QJsonObject& message)
{
    m_pending.clear();
    m_accountEmail = msg::EmailSaved::parse(message).email;
    emit profileChanged();
    emit profileNotice(QStringLiteral("E-mail saved. A forgotten password can now be recovered with it."));
}

// ---- errors --------------------------------------------------------------------------------

void AccountController::onError(const QJsonObject& message)
{
    const msg::ServerError error = msg::ServerError::parse(message);
    msg::ErrorContext context{m_link->loggedIn(), pendingKind(m_pending)};
    // Only an account code answers the pending change; anything else keeps its own place.
    if (context.pending != msg::PendingAccountChange::None && !msg::isAccountError(error.code) &&
        msg::findServerError(error.code))
        context.pending = msg::PendingAccountChange::None;
    const msg::ErrorPresentation shown = msg::presentServerError(error, context);
    if (shown.clearsPendingChange)
        m_pending.clear();
    switch (shown.place) {
    case msg::ErrorPlace::Ignored:
        break;
    case msg::ErrorPlace::AccountPage:
        setPageMessage(shown.text);
        break;
    case msg::ErrorPlace::ProfileLine:
        emit profileError(shown.text);
        break;
    case msg::ErrorPlace::Dialog:
    case msg::ErrorPlace::NoteDialog:
        if (m_hooks.showDialog)
            m_hooks.showDialog(msg::dialogTitle(shown.place), shown.text);
        break;
    }
}

} // namespace kq
