// SPDX-License-Identifier: MIT
// The Profile page's account section: the name view (login name, e-mail row, rename), the
// password view and the e-mail view, each with its own error line, and one notice line.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kq {

class AccountController;
class LobbyLink;

class AccountSection : public QWidget
{
    Q_OBJECT
public:
    enum View { NameView = 0, PasswordView = 1, EmailView = 2 };

    AccountSection(AccountController* account, const LobbyLink* link, QWidget* parent = nullptr);

    void showView(int view);
    int currentView() const;
    /// Fills the name view from the account (login, e-mail row, rename hint) and shows the
    /// section only to a player logged in with an account.
    void refresh();
    /// A line of the page shown instead of the section (to guests and logged-out players).
    void setStandIn(QWidget* standIn);

private:
    /// The rename field shows the account's name until the player edits it; Rename needs a
    /// change.
    void followName();
    void updateRenameButton();
    /// Every password field is emptied (logout, a lost session).
    void forgetPasswords();
    void showNotice(const QString& text);
    void showError(const QString& text);
    QWidget* buildNameView();
    QWidget* buildPasswordView();
    QWidget* buildEmailView();

    AccountController* m_account;
    const LobbyLink* m_link;
    QStackedWidget* m_views = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_errors[3] = {};

    QLabel* m_login = nullptr;
    QWidget* m_emailRow = nullptr;
    QLabel* m_emailText = nullptr;
    QPushButton* m_emailButton = nullptr;
    QLineEdit* m_renameField = nullptr;
    QPushButton* m_renameButton = nullptr;
    QLabel* m_renameHint = nullptr;
    QString m_nameInField; ///< the account name last put into the rename field
    QPointer<QWidget> m_standIn;

    QLineEdit* m_oldPassword = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_repeatPassword = nullptr;

    QLineEdit* m_emailField = nullptr;
    QLabel* m_emailSentText = nullptr;
    QLineEdit* m_codeField = nullptr;
    QPushButton* m_confirmButton = nullptr;
};

/// Puts the section on the Profile page while that page has no content of its own.
void placeAccountSection(QWidget* profilePage, AccountController* account, const LobbyLink* link);

} // namespace kq
