// SPDX-License-Identifier: MIT
#include "account_controller.h"

#include "core/logs.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_social.h"
#include "net/lobby/server_errors.h"

#include <QDateTime>
#include <utility>

namespace kq {

namespace {
// Turns the pending-change string into the error context's kind. An empty or unrecognised string
// gives None.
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

// m_lastLogin starts from the link's current login, so the first record for that same login is not
// treated as an account switch.
AccountController::AccountController(LobbyLink* link, AccountHooks hooks, QObject* parent)
    : QObject(parent), m_link(link), m_hooks(std::move(hooks)), m_lastLogin(link->accountLogin())
{
    connect(m_link, &LobbyLink::accountReceived, this, &AccountController::onAccount);
    connect(m_link, &LobbyLink::loggedOut, this, &AccountController::onLoggedOut);
    connect(m_link, &LobbyLink::serverLost, this, [this](bool) { onServerLost(); });
    // When not logged in, any pending change is dropped. The message replaces only the page
    // message, and m_mode stays.
    connect(m_link, &LobbyLink::accountPageRequested, this, [this](const QString& message) {
        // A new welcome keeps the page's mode; only the message line is replaced.
        if (!m_link->loggedIn())
            m_pending.clear();
        setPageMessage(message);
    });
    // Whether the server can send e-mail codes decides the form's e-mail field.
    connect(m_link, &LobbyLink::welcomeReceived, this, [this](bool) { emit pageChanged(); });
    // A password is never sent over a plain link to another PC: say why nothing happened.
    connect(m_link, &LobbyLink::secretRefused, this, [this](const QString&) {
        // The refused request will never be answered, so the pending change ends here.
        m_pending.clear();
        setPageMessage(QStringLiteral("The connection to the server is not encrypted, so no password was sent."));
    });
    // Server answers reach the handlers below through the link's dispatcher. onError receives
    // every ServerError, not only those about the account.
    msg::MessageDispatcher& incoming = m_link->incoming();
    incoming.on<msg::CodeSent>(this, [this](const msg::CodeSent& m) { onCodeSent(m); });
    incoming.on<msg::EmailSaved>(this, [this](const msg::EmailSaved& m) { onEmailSaved(m); });
    incoming.on<msg::PasswordChanged>(this, [this](const msg::PasswordChanged& m) { onPasswordChanged(m); });
    incoming.on<msg::ServerError>(this, [this](const msg::ServerError& e) { onError(e); });
}

qint64 AccountController::now() const
{
    // The nowMs hook can supply another clock. Without it, wall-clock milliseconds since the epoch
    // are used for rename timing.
    return m_hooks.nowMs ? m_hooks.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void AccountController::setPageMessage(const QString& text)
{
    m_pageMessage = text;
    emit pageChanged();
}

// ---- the account page ----------------------------------------------------------------------

void AccountController::showAccountPage(int mode)
{
    // Any mode outside AccountLogIn..AccountCreate falls back to AccountLogIn.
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
    // Hands out the code filled in by onCodeSent once; later calls return an empty string until a
    // new code arrives.
    return std::exchange(m_filledCode, QString());
}

void AccountController::submitAccountPage(const AccountInput& input)
{
    // Without a welcome, the page starts with the not-connected note. A validation message below
    // replaces it, and the request is still passed to send.
    m_pageMessage = m_link->welcomed() ? QString() : QStringLiteral("Not connected to the server.");
    const QString name = input.name.trimmed();
    const QString email = input.email.trimmed();
    const QString code = input.code.trimmed();
    // A reset request needs only the name field, which may hold a name or an e-mail; the password
    // is not checked.
    if (m_mode == AccountAskReset) {
        if (name.isEmpty())
            m_pageMessage = QStringLiteral("Enter your account name or e-mail.");
        else
            m_link->send(msg::ResetCode{name});
        emit pageChanged();
        return;
    }
    // Every other mode, log-in included, needs both a name and a password.
    if (name.isEmpty() || input.password.isEmpty()) {
        m_pageMessage = QStringLiteral("Enter a name and a password.");
        emit pageChanged();
        return;
    }
    switch (m_mode) {
    case AccountNewPassword:
        m_link->send(msg::Reset{name, code, input.password});
        break;
    case AccountConfirmCode:
        // Registration with a code reuses the address remembered when the create form asked for
        // the code.
        m_link->send(msg::Register{name, input.password, m_registerEmail, code});
        break;
    case AccountCreate:
        // Without an address, or when the server cannot send mail, the account is registered at
        // once with no e-mail.
        if (email.isEmpty() || !m_link->mailAvailable()) {
            m_link->send(msg::Register{name, input.password, QString(), QString()});
        } else {
            // The account is made later, from mode 1, with the code sent to this address.
            m_registerEmail = email;
            m_link->send(msg::EmailCode{email, QStringLiteral("register")});
        }
        break;
    default:
        // Covers AccountLogIn and any other mode value.
        m_link->send(msg::Login{name, input.password});
        break;
    }
    emit pageChanged();
}

void AccountController::onCodeSent(const msg::CodeSent& sent)
{
    // Codes for "register" and "reset" switch the account page to the matching entry mode and
    // pre-fill the code, cut to kCodeFieldMax characters. Other purposes, such as "change" from
    // requestEmailCode, go to the profile.
    if (sent.purpose == QLatin1String("register") || sent.purpose == QLatin1String("reset")) {
        m_mode = sent.purpose == QLatin1String("register") ? AccountConfirmCode : AccountNewPassword;
        m_pageMessage.clear();
        m_filledCode = sent.code.left(kCodeFieldMax);
        emit pageChanged();
        return;
    }
    // The e-mail change code has arrived. The message names the address kept by requestEmailCode.
    m_pending.clear();
    emit emailCodeSent(QStringLiteral("We sent a code to %1. Enter it and press Confirm. Not there within a "
                                      "minute? Check your Spam folder.")
                           .arg(m_pendingEmail),
                       sent.code.left(kCodeFieldMax));
}

// ---- login ---------------------------------------------------------------------------------

void AccountController::onAccount(const msg::Account& record, bool wasLoggedIn)
{
    // Steps 1 (login state) and 7 (the session token) are the link's; it has done them already.
    const bool guest = m_link->isGuest();
    // The friends query goes out only on the change to logged in, and never for a guest.
    if (!wasLoggedIn && !guest)
        m_link->send(msg::FriendsQuery{});

    m_isAdmin = record.admin;
    // An empty name in the record keeps the previous player name.
    if (!record.name.isEmpty())
        m_playerName = record.name;
    // Social state is cleared only when a different account replaces an earlier one. The first
    // login only records its name, and guests never change m_lastLogin.
    if (!guest && record.login != m_lastLogin) {
        if (!m_lastLogin.isEmpty() && m_hooks.clearSocialState)
            m_hooks.clearSocialState();
        m_lastLogin = record.login;
    }

    m_accountEmail = record.email;
    // renameIn is in seconds: 90 at now = 1,000,000 ms gives an allowed time of 1,090,000 ms.
    m_renameAllowedAt = now() + qint64(record.renameIn) * 1000;
    // A record that arrives while a rename is pending confirms the rename.
    if (m_pending == QLatin1String("rename")) {
        m_pending.clear();
        emit profileNotice(QStringLiteral("Your in-game name is now %1.").arg(m_playerName));
    }

    m_mmr = record.elo;
    m_gamesPlayed = record.games;
    m_gamesWon = record.wins;
    m_rankNumber = record.rank;
    m_playerTag = record.tag;
    m_charStats = record.chars;
    m_rankNames = record.rankNames;
    if (m_hooks.takePollAndNotice)
        m_hooks.takePollAndNotice(record);

    // A record for a session that was already logged in only refreshes the profile. Everything
    // below runs on a new login only.
    if (wasLoggedIn) {
        emit profileChanged();
        return;
    }
    m_mode = AccountLogIn;
    m_pageMessage.clear();
    emit pageChanged();
    // Settings stored on the server are applied only for a real account.
    if (!guest && m_hooks.applyServerSettings)
        m_hooks.applyServerSettings(record.settings.toJson());
    m_link->send(m_link->profileObject());
    // The main page is shown unless a game or match is underway. A missing underway hook counts as
    // nothing underway.
    if (!(m_hooks.gameOrMatchUnderway && m_hooks.gameOrMatchUnderway()) && m_hooks.showMainPage)
        m_hooks.showMainPage();
    if (m_hooks.runUnattended)
        m_hooks.runUnattended();
    emit profileChanged();
}

void AccountController::logout()
{
    // When the send succeeds, the server's answer arrives as loggedOut and reaches onLoggedOut
    // through the connection in the constructor.
    if (!m_link->sendLogout()) {
        // Without a link the server never answers: the token goes now, so the next start asks
        // for a login instead of signing back in with it.
        trace(QStringLiteral("account: logout without a link, the session is forgotten"));
        m_link->forgetSession(true);
        // The same cleanup runs as when the server confirms a logout.
        onLoggedOut();
    }
}

void AccountController::onLoggedOut()
{
    // Any pending change is dropped, and the account page returns to log-in mode.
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
    // The account login is shown when the link has one, the player name otherwise.
    return m_link->accountLogin().isEmpty() ? m_playerName : m_link->accountLogin();
}

RenameHint AccountController::renameHint() const
{
    return kq::renameHint(m_renameAllowedAt, now());
}

void AccountController::renameAccount(const QString& newName)
{
    const QString name = newName.trimmed();
    // An empty or unchanged name sends nothing and shows no error.
    if (name.isEmpty() || name == m_playerName)
        return;
    m_pending = QStringLiteral("rename");
    m_link->send(msg::Rename{name});
}

void AccountController::changePassword(const QString& oldPassword, const QString& newPassword,
                                       const QString& repeated)
{
    // The current-password and length checks come before the match check, so a short new password
    // reports length even when the repeat differs.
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
    m_link->send(msg::PasswordChange{oldPassword, newPassword});
}

void AccountController::onPasswordChanged(const msg::PasswordChanged& message)
{
    m_pending.clear();
    // When the answer carries a session, the link adopts it, and this PC stays logged in.
    if (!message.session.isEmpty())
        m_link->adoptSession(message.session);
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
    // The address is kept for the message shown when onCodeSent confirms the code.
    m_pending = QStringLiteral("email_code");
    m_pendingEmail = address;
    m_link->send(msg::EmailCode{address, QStringLiteral("change")});
}

void AccountController::confirmEmail(const QString& email, const QString& code)
{
    // Nothing is checked here. A rejection comes back through onError with the pending kind
    // EmailSet.
    m_pending = QStringLiteral("email_set");
    m_link->send(msg::EmailSet{email.trimmed(), code.trimmed()});
}

void AccountController::onEmailSaved(const msg::EmailSaved& message)
{
    m_pending.clear();
    m_accountEmail = message.email;
    emit profileChanged();
    emit profileNotice(QStringLiteral("E-mail saved. A forgotten password can now be recovered with it."));
}

// ---- errors --------------------------------------------------------------------------------

void AccountController::onError(const msg::ServerError& error)
{
    // The context gives presentServerError the login state and the kind of change in progress.
    msg::ErrorContext context{m_link->loggedIn(), pendingKind(m_pending)};
    // Only an account code answers the pending change; anything else keeps its own place.
    if (context.pending != msg::PendingAccountChange::None && !msg::isAccountError(error.code) &&
        msg::findServerError(error.code))
        context.pending = msg::PendingAccountChange::None;
    // A known non-account code that arrives during a pending change is presented as if nothing
    // were pending. An unknown code keeps the pending kind.
    const msg::ErrorPresentation shown = msg::presentServerError(error, context);
    if (shown.clearsPendingChange)
        m_pending.clear();
    // The presentation decides where the text goes. Clearing the pending change above does not
    // depend on the place.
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
        // Both dialog kinds go through the showDialog hook with a title for the place. Without the
        // hook, the error is not shown.
        if (m_hooks.showDialog)
            m_hooks.showDialog(msg::dialogTitle(shown.place), shown.text);
        break;
    }
}

} // namespace kq
