// SPDX-License-Identifier: MIT
// The account page's login form: one form for all five modes, its texts taken from the
// account controller.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kq {

class AccountController;

class AccountForm : public QWidget
{
    Q_OBJECT
public:
    AccountForm(AccountController* account, QWidget* parent = nullptr);

    /// Shows the controller's mode, texts and message line.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    /// Gives the keyboard to the first field the player fills in the current mode.
    void focusFirstField();
    void switchMode(int mode);

    AccountController* m_account;
    int m_shownMode = -1;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_below = nullptr;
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

} // namespace kq

namespace kq {
/// Puts the login form into the account page's slot, in place of its waiting text.
void placeAccountForm(QWidget* slot, AccountController* account);
} // namespace kq
