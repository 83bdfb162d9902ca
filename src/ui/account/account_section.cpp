// SPDX-License-Identifier: MIT
#include "account_section.h"

#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"
#include "ui/look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kq {

namespace {
QLineEdit* makeField(const QString& objectName, const QString& placeholder, bool secret, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel* makeErrorLine(const QString& objectName, QWidget* parent)
{
    QLabel* line = makeLabel(QString(), objectName, parent);
    line->setObjectName(objectName);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(palette::kError)));
    return line;
}

QPushButton* named(QPushButton* button, const QString& objectName)
{
    button->setObjectName(objectName);
    return button;
}
} // namespace

AccountSection::AccountSection(AccountController* account, const LobbyLink* link, QWidget* parent)
    : QWidget(parent), m_account(account), m_link(link)
{
    setObjectName(QStringLiteral("accountSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_notice = makeLabel(QString(), QStringLiteral("accountNotice"), this);
    m_notice->setObjectName(QStringLiteral("accountNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_views = new QStackedWidget(this);
    m_views->addWidget(buildNameView());
    m_views->addWidget(buildPasswordView());
    m_views->addWidget(buildEmailView());
    layout->addWidget(m_views);
    layout->addWidget(m_notice);

    connect(m_account, &AccountController::profileChanged, this, &AccountSection::refresh);
    connect(m_account, &AccountController::profileNotice, this, &AccountSection::showNotice);
    connect(m_account, &AccountController::profileError, this, &AccountSection::showError);
    connect(m_account, &AccountController::passwordChangeDone, this, [this] {
        m_oldPassword->clear();
        m_newPassword->clear();
        m_repeatPassword->clear();
    });
    connect(m_account, &AccountController::emailCodeSent, this,
            [this](const QString& text, const QString& code) {
                m_emailSentText->setText(text);
                m_emailSentText->show();
                m_codeField->show();
                m_confirmButton->show();
                if (!code.isEmpty())
                    m_codeField->setText(code);
                m_codeField->setFocus();
            });
    // The rename hint counts down by itself.
    auto* minute = new QTimer(this);
    minute->setInterval(30000);
    connect(minute, &QTimer::timeout, this, &AccountSection::refresh);
    minute->start();
    showView(NameView);
}

QWidget* AccountSection::buildNameView()
{
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    m_login = makeLabel(QString(), QStringLiteral("accountLogin"), view);
    m_login->setObjectName(QStringLiteral("accountLogin"));
    m_login->setTextFormat(Qt::PlainText);
    layout->addWidget(m_login);

    m_emailRow = new QWidget(view);
    auto* emailRow = new QHBoxLayout(m_emailRow);
    emailRow->setContentsMargins(0, 0, 0, 0);
    m_emailText = makeLabel(QString(), QStringLiteral("accountEmailText"), m_emailRow);
    m_emailText->setObjectName(QStringLiteral("accountEmailText"));
    m_emailText->setTextFormat(Qt::PlainText);
    m_emailButton = named(makeButton(QString(), QStringLiteral("ghost"), QString(), m_emailRow),
                          QStringLiteral("accountEmailButton"));
    emailRow->addWidget(m_emailText, 1);
    emailRow->addWidget(m_emailButton);
    layout->addWidget(m_emailRow);
    connect(m_emailButton, &QPushButton::clicked, this, [this] { showView(EmailView); });

    auto* renameRow = new QHBoxLayout;
    m_renameField = makeField(QStringLiteral("renameField"), QStringLiteral("In-game name"), false, view);
    m_renameField->setMaxLength(kNameFieldMax);
    m_renameButton = named(makeButton(QStringLiteral("Rename"), QStringLiteral("ghost"), QString(), view),
                           QStringLiteral("renameButton"));
    renameRow->addWidget(m_renameField, 1);
    renameRow->addWidget(m_renameButton);
    layout->addLayout(renameRow);
    m_renameHint = makeLabel(QString(), QStringLiteral("muted"), view);
    m_renameHint->setObjectName(QStringLiteral("renameHint"));
    m_renameHint->setTextFormat(Qt::PlainText);
    m_renameHint->setWordWrap(true);
    layout->addWidget(m_renameHint);
    connect(m_renameButton, &QPushButton::clicked, this,
            [this] { m_account->renameAccount(m_renameField->text()); });
    connect(m_renameField, &QLineEdit::returnPressed, m_renameButton, &QPushButton::click);

    m_errors[NameView] = makeErrorLine(QStringLiteral("nameViewError"), view);
    layout->addWidget(m_errors[NameView]);

    auto* actions = new QHBoxLayout;
    QPushButton* password =
        named(makeButton(QStringLiteral("Change password"), QStringLiteral("ghost"), QString(), view),
              QStringLiteral("openPasswordView"));
    QPushButton* logout =
        named(makeButton(QStringLiteral("Log out"), QStringLiteral("ghost"), QString(), view),
              QStringLiteral("logoutButton"));
    actions->addWidget(password);
    actions->addWidget(logout);
    actions->addStretch(1);
    layout->addLayout(actions);
    connect(password, &QPushButton::clicked, this, [this] { showView(PasswordView); });
    connect(logout, &QPushButton::clicked, this, [this] { m_account->logout(); });
    return view;
}

QWidget* AccountSection::buildPasswordView()
{
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    m_oldPassword = makeField(QStringLiteral("oldPassword"), QStringLiteral("Current password"), true, view);
    m_newPassword = makeField(QStringLiteral("newPassword"),
                              QStringLiteral("New password (at least 6 characters)"), true, view);
    m_repeatPassword =
        makeField(QStringLiteral("repeatPassword"), QStringLiteral("New password again"), true, view);
    for (QLineEdit* edit : {m_oldPassword, m_newPassword, m_repeatPassword})
        layout->addWidget(edit);
    m_errors[PasswordView] = makeErrorLine(QStringLiteral("passwordViewError"), view);
    layout->addWidget(m_errors[PasswordView]);
    auto* actions = new QHBoxLayout;
    QPushButton* change =
        named(makeButton(QStringLiteral("Save password"), QStringLiteral("cta"), QString(), view),
              QStringLiteral("changePasswordButton"));
    QPushButton* back = named(makeButton(QStringLiteral("Back"), QStringLiteral("ghost"), QString(), view),
                              QStringLiteral("passwordBack"));
    actions->addWidget(change);
    actions->addWidget(back);
    actions->addStretch(1);
    layout->addLayout(actions);
    auto submit = [this] {
        m_account->changePassword(m_oldPassword->text(), m_newPassword->text(), m_repeatPassword->text());
    };
    connect(change, &QPushButton::clicked, this, submit);
    connect(m_repeatPassword, &QLineEdit::returnPressed, this, submit);
    connect(back, &QPushButton::clicked, this, [this] { showView(NameView); });
    return view;
}

QWidget* AccountSection::buildEmailView()
{
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    m_emailField = makeField(QStringLiteral("emailField"), QStringLiteral("E-mail"), false, view);
    m_emailField->setMaxLength(kLoginOrEmailFieldMax);
    layout->addWidget(m_emailField);
    QPushButton* send =
        named(makeButton(QStringLiteral("Send code"), QStringLiteral("ghost"), QString(), view),
              QStringLiteral("emailSendCode"));
    layout->addWidget(send, 0, Qt::AlignLeft);
    m_emailSentText = makeLabel(QString(), QStringLiteral("muted"), view);
    m_emailSentText->setObjectName(QStringLiteral("emailSentText"));
    m_emailSentText->setTextFormat(Qt::PlainText);
    m_emailSentText->setWordWrap(true);
    layout->addWidget(m_emailSentText);
    m_codeField = makeField(QStringLiteral("emailCodeField"), QStringLiteral("6-digit code from the e-mail"),
                            false, view);
    m_codeField->setMaxLength(kCodeFieldMax);
    layout->addWidget(m_codeField);
    m_errors[EmailView] = makeErrorLine(QStringLiteral("emailViewError"), view);
    layout->addWidget(m_errors[EmailView]);
    auto* actions = new QHBoxLayout;
    m_confirmButton = named(makeButton(QStringLiteral("Confirm"), QStringLiteral("cta"), QString(), view),
                            QStringLiteral("emailConfirm"));
    QPushButton* back = named(makeButton(QStringLiteral("Back"), QStringLiteral("ghost"), QString(), view),
                              QStringLiteral("emailBack"));
    actions->addWidget(m_confirmButton);
    actions->addWidget(back);
    actions->addStretch(1);
    layout->addLayout(actions);
    connect(send, &QPushButton::clicked, this, [this] { m_account->requestEmailCode(m_emailField->text()); });
    connect(m_confirmButton, &QPushButton::clicked, this,
            [this] { m_account->confirmEmail(m_emailField->text(), m_codeField->text()); });
    connect(m_codeField, &QLineEdit::returnPressed, m_confirmButton, &QPushButton::click);
    connect(back, &QPushButton::clicked, this, [this] { showView(NameView); });
    return view;
}

int AccountSection::currentView() const
{
    return m_views->currentIndex();
}

void AccountSection::showView(int view)
{
    for (QLabel* line : m_errors)
        line->clear();
    if (view == PasswordView) {
        m_notice->clear();
        m_oldPassword->clear();
        m_newPassword->clear();
        m_repeatPassword->clear();
    } else if (view == EmailView) {
        m_notice->clear();
        m_emailField->clear();
        m_codeField->clear();
        m_emailSentText->hide();
        m_codeField->hide();
        m_confirmButton->hide();
    } else {
        m_renameField->setText(m_account->playerName());
    }
    m_views->setCurrentIndex(view);
    if (view == PasswordView)
        m_oldPassword->setFocus();
    else if (view == EmailView)
        m_emailField->setFocus();
    refresh();
}

void AccountSection::refresh()
{
    m_login->setText(m_account->shownLogin());
    m_emailRow->setVisible(m_link->mailAvailable());
    const bool hasEmail = !m_account->accountEmail().isEmpty();
    m_emailText->setText(hasEmail ? m_account->accountEmail()
                                  : QStringLiteral("Not set – a forgotten password cannot be recovered"));
    m_emailButton->setText(hasEmail ? QStringLiteral("Change e-mail") : QStringLiteral("Add e-mail"));
    const RenameHint hint = m_account->renameHint();
    m_renameHint->setText(hint.text);
    m_renameField->setEnabled(hint.allowed);
    m_renameButton->setEnabled(hint.allowed);
}

void AccountSection::showNotice(const QString& text)
{
    showView(NameView);
    m_notice->setText(text);
}

void AccountSection::showError(const QString& text)
{
    m_errors[currentView()]->setText(text);
}

void placeAccountSection(QWidget* profilePage, AccountController* account, const LobbyLink* link)
{
    if (!profilePage || !profilePage->property("placeholder").toBool() || !profilePage->layout())
        return;
    // The page's own "not available" line gives way; its title stays.
    for (QLabel* label :
         profilePage->findChildren<QLabel*>(QStringLiteral("muted"), Qt::FindDirectChildrenOnly))
        label->hide();
    auto* layout = qobject_cast<QVBoxLayout*>(profilePage->layout());
    auto* section = new AccountSection(account, link, profilePage);
    if (layout)
        layout->insertWidget(layout->count() - 1, section);
    else
        profilePage->layout()->addWidget(section);
}

} // namespace kq
