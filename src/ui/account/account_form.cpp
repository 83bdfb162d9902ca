// SPDX-License-Identifier: MIT
#include "account_form.h"

#include "net/lobby/account_controller.h"
#include "ui/look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kq {

namespace {
QLineEdit* makeField(const QString& objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setMinimumWidth(420);
    return edit;
}
} // namespace

AccountForm::AccountForm(AccountController* account, QWidget* parent) : QWidget(parent), m_account(account)
{
    setObjectName(QStringLiteral("accountLoginForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = makeLabel(QString(), QStringLiteral("h1"), this);
    m_title->setObjectName(QStringLiteral("accountTitle"));
    m_explanation = makeLabel(QString(), QStringLiteral("muted"), this);
    m_below = makeLabel(QString(), QStringLiteral("muted"), this);
    for (QLabel* label : {m_title, m_explanation, m_below}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }

    m_name = makeField(QStringLiteral("accountName"), this);
    m_password = makeField(QStringLiteral("accountPassword"), this);
    m_password->setEchoMode(QLineEdit::Password);
    m_email = makeField(QStringLiteral("accountEmail"), this);
    m_email->setPlaceholderText(QStringLiteral("E-mail (optional)"));
    m_email->setMaxLength(kLoginOrEmailFieldMax);
    m_emailHint =
        makeLabel(QStringLiteral("The e-mail is optional. Without one a forgotten password cannot be "
                                 "recovered – you can add it later in Profile."),
                  QStringLiteral("muted"), this);
    m_emailHint->setWordWrap(true);
    m_code = makeField(QStringLiteral("accountCode"), this);
    m_code->setPlaceholderText(QStringLiteral("6-digit code from the e-mail"));
    m_code->setMaxLength(kCodeFieldMax);
    for (QWidget* w :
         {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_code), static_cast<QWidget*>(m_password),
          static_cast<QWidget*>(m_email), static_cast<QWidget*>(m_emailHint)})
        layout->addWidget(w, 0, Qt::AlignHCenter);
    for (QLineEdit* edit : {m_name, m_password, m_email, m_code})
        connect(edit, &QLineEdit::returnPressed, this, &AccountForm::submit);
    // Tab follows the order the fields are filled in: name, code, password, e-mail.
    setTabOrder(m_name, m_code);
    setTabOrder(m_code, m_password);
    setTabOrder(m_password, m_email);

    m_message = makeLabel(QString(), QStringLiteral("accountMessage"), this);
    m_message->setObjectName(QStringLiteral("accountMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(palette::kError)));
    layout->addWidget(m_message);

    m_submit = makeButton(QString(), QStringLiteral("cta"), QString(), this);
    m_submit->setObjectName(QStringLiteral("accountSubmit"));
    layout->addWidget(m_submit, 0, Qt::AlignHCenter);
    connect(m_submit, &QPushButton::clicked, this, &AccountForm::submit);

    auto* switches = new QHBoxLayout;
    m_create = makeButton(QStringLiteral("Create account"), QStringLiteral("ghost"), QString(), this);
    m_create->setObjectName(QStringLiteral("accountCreate"));
    m_forgot = makeButton(QStringLiteral("Forgot password?"), QStringLiteral("ghost"), QString(), this);
    m_forgot->setObjectName(QStringLiteral("accountForgot"));
    m_back = makeButton(QStringLiteral("Back"), QStringLiteral("ghost"), QString(), this);
    m_back->setObjectName(QStringLiteral("accountBack"));
    switches->addStretch(1);
    for (QPushButton* b : {m_create, m_forgot, m_back})
        switches->addWidget(b);
    switches->addStretch(1);
    layout->addLayout(switches);
    connect(m_create, &QPushButton::clicked, this, [this] { switchMode(AccountCreate); });
    connect(m_forgot, &QPushButton::clicked, this, [this] { switchMode(AccountAskReset); });
    connect(m_back, &QPushButton::clicked, this, [this] { switchMode(AccountLogIn); });

    connect(m_account, &AccountController::pageChanged, this, &AccountForm::refresh);
    refresh();
}

void AccountForm::focusFirstField()
{
    const AccountPageTexts t = m_account->pageTexts();
    QLineEdit* first =
        t.nameEnabled ? m_name : (t.codeVisible && m_code->text().isEmpty() ? m_code : m_password);
    first->setFocus();
}

void AccountForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!isAncestorOf(window()->focusWidget()))
        focusFirstField();
}

void AccountForm::switchMode(int mode)
{
    m_account->showAccountPage(mode);
}

void AccountForm::submit()
{
    m_account->submitAccountPage({m_name->text(), m_password->text(), m_email->text(), m_code->text()});
}

void AccountForm::refresh()
{
    const int mode = m_account->accountPageMode();
    const AccountPageTexts t = m_account->pageTexts();
    m_title->setText(t.title);
    m_explanation->setText(t.explanation);
    m_below->setText(t.below);
    m_below->setVisible(!t.below.isEmpty());
    m_name->setPlaceholderText(t.namePlaceholder);
    m_name->setMaxLength(t.nameMaxLength);
    m_name->setEnabled(t.nameEnabled);
    m_password->setPlaceholderText(t.passwordPlaceholder);
    m_password->setVisible(t.passwordVisible);
    m_email->setVisible(t.emailVisible);
    m_emailHint->setVisible(t.emailVisible);
    m_code->setVisible(t.codeVisible);
    m_submit->setText(t.button);
    m_create->setVisible(mode == AccountLogIn);
    m_forgot->setVisible(mode == AccountLogIn);
    m_back->setVisible(mode != AccountLogIn);
    m_message->setText(m_account->pageMessage());
    m_message->setVisible(!m_account->pageMessage().isEmpty());
    if (const QString code = m_account->takeFilledCode(); !code.isEmpty())
        m_code->setText(code);
    if (mode != m_shownMode) {
        m_shownMode = mode;
        if (mode == AccountLogIn || mode == AccountCreate || mode == AccountAskReset)
            m_code->clear();
        if (mode == AccountNewPassword)
            m_password->clear();
        // A hidden form must not take the keyboard from the page that is shown.
        if (isVisible())
            focusFirstField();
    }
}

} // namespace kq

namespace kq {
void placeAccountForm(QWidget* slot, AccountController* account)
{
    if (!slot || !slot->layout())
        return;
    for (QWidget* child : slot->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->hide();
    slot->layout()->addWidget(new AccountForm(account, slot));
}
} // namespace kq
