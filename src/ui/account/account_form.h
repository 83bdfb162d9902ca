// SPDX-License-Identifier: MIT
// The account page's login form: one form for all five modes, its texts taken from the
// account controller, its buttons following the server link (nothing is offered that the
// server cannot answer), and no password left in a field once it has served.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kq {

class AccountController;
class LobbyLink;

class AccountForm : public QWidget
{
    Q_OBJECT
public:
    AccountForm(AccountController* account, const LobbyLink* link, QWidget* parent = nullptr);

    /// Shows the controller's mode, texts and message line, and the link's state.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    /// Gives the keyboard to the first field the player fills in the current mode.
    void focusFirstField();
    void switchMode(int mode);
    /// A password that has served (a login, a logout, a lost session) leaves the form.
    void forgetPassword();

    AccountController* m_account;
    const LobbyLink* m_link;
    int m_shownMode = -1;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_below = nullptr;
    QLabel* m_wait = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_emailHint = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_forgot = nullptr;
    QPushButton* m_back = nullptr;
};

/// Puts the login form into the account page's slot, in place of its waiting text.
void placeAccountForm(QWidget* slot, AccountController* account, const LobbyLink* link);

} // namespace kq
