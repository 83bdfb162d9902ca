// SPDX-License-Identifier: MIT
// The launcher's side of accounts: the account page's modes and submissions, the handlers of
// the server's account answers, the Profile page's account actions, logout, and where the
// server's error codes reach the player. GUI-free: the widgets read its state and call it.
#pragma once

#include "net/lobby/account_texts.h"
#include "net/lobby/messages_account.h"
#include "net/lobby/messages_session.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>

namespace kq {

class LobbyLink;

/// Steps of a fresh login that belong to other parts; every slot may stay empty.
struct AccountHooks
{
    /// The login name changed: the previous account's invites and friend state go.
    std::function<void()> clearSocialState;
    /// The poll and the notice of an account record.
    std::function<void(const msg::Account& record)> takePollAndNotice;
    /// The record's "settings" for a fresh login with an account.
    std::function<void(const QJsonObject& settings)> applyServerSettings;
    /// A game or a match connection is under way: the main page is not forced.
    std::function<bool()> gameOrMatchUnderway;
    std::function<void()> showMainPage;
    std::function<void()> showAccountPage;
    /// The actions of an unattended run ("--auto") after a fresh login.
    std::function<void()> runUnattended;
    /// A message sheet with this title and text.
    std::function<void(const QString& title, const QString& text)> showDialog;
    /// Milliseconds since the epoch (tests inject a clock).
    std::function<qint64()> nowMs;
};

/// What the player typed into the account page.
struct AccountInput
{
    QString name;
    QString password;
    QString email;
    QString code;
};

class AccountController : public QObject
{
    Q_OBJECT
public:
    AccountController(LobbyLink* link, AccountHooks hooks, QObject* parent = nullptr);

    void setHooks(AccountHooks hooks) { m_hooks = std::move(hooks); }

    // The account page.
    void showAccountPage(int mode);
    void submitAccountPage(const AccountInput& input);
    int accountPageMode() const { return m_mode; }
    AccountPageTexts pageTexts() const;
    const QString& pageMessage() const { return m_pageMessage; }
    /// A code the server filled in; taken once by the page.
    QString takeFilledCode();

    // The Profile page's account section.
    void renameAccount(const QString& newName);
    void changePassword(const QString& oldPassword, const QString& newPassword, const QString& repeated);
    void requestEmailCode(const QString& email);
    void confirmEmail(const QString& email, const QString& code);
    void logout();
    RenameHint renameHint() const;

    // Handlers of the server's messages (routed from the link).
    void onAccount(const msg::Account& record, bool wasLoggedIn);
    void onCodeSent(const msg::CodeSent& message);
    void onEmailSaved(const msg::EmailSaved& message);
    void onPasswordChanged(const msg::PasswordChanged& message);
    void onLoggedOut();
    void onError(const msg::ServerError& error);
    void onServerLost();

    const QString& playerName() const { return m_playerName; }
    void setPlayerName(const QString& name) { m_playerName = name; }
    const QString& accountEmail() const { return m_accountEmail; }
    qint64 renameAllowedAt() const { return m_renameAllowedAt; }
    const QString& pendingAccountChange() const { return m_pending; }
    bool isAdmin() const { return m_isAdmin; }
    int mmr() const { return m_mmr; }
    /// A rated game changed the rating ("rated"): the pill and the pages show it at once.
    void noteRating(int mmr, int rank)
    {
        m_mmr = mmr;
        if (rank >= 0)
            m_rankNumber = rank;
    }
    int gamesPlayed() const { return m_gamesPlayed; }
    int gamesWon() const { return m_gamesWon; }
    int rankNumber() const { return m_rankNumber; }
    int playerTag() const { return m_playerTag; }
    const QMap<int, msg::FighterStats>& charStats() const { return m_charStats; }
    const QStringList& rankNames() const { return m_rankNames; }
    /// The login name shown in the Profile section: the account's, or the in-game name.
    QString shownLogin() const;

signals:
    /// Mode, texts or message line of the account page changed.
    void pageChanged();
    /// The Profile section's facts changed (name, e-mail, rename hint).
    void profileChanged();
    void profileNotice(const QString& text);
    void profileError(const QString& text);
    /// The code for a new address is on its way; the section shows its code field.
    void emailCodeSent(const QString& text, const QString& code);
    /// The password change went through; the section empties its password fields.
    void passwordChangeDone();

private:
    qint64 now() const;
    void setPageMessage(const QString& text);

    LobbyLink* m_link;
    AccountHooks m_hooks;
    int m_mode = AccountLogIn;
    QString m_pageMessage;
    QString m_registerEmail;
    QString m_filledCode;
    QString m_pendingEmail;
    QString m_lastLogin; ///< the login whose social state is held

    QString m_playerName;
    QString m_accountEmail;
    qint64 m_renameAllowedAt = 0;
    QString m_pending;
    bool m_isAdmin = false;
    int m_mmr = 500;
    int m_gamesPlayed = 0;
    int m_gamesWon = 0;
    int m_rankNumber = 15;
    int m_playerTag = 0;
    QMap<int, msg::FighterStats> m_charStats;
    QStringList m_rankNames;
};

} // namespace kq
