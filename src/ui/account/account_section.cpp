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
// The secret flag masks the typed text for the password fields.
QLineEdit* makeField(const char* id, const QString& placeholder, bool secret, QWidget* parent)
{
    auto* edit = withId(new QLineEdit(parent), id);
    edit->setPlaceholderText(placeholder);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel* makeLine(const QString& look, const char* id, QWidget* parent)
{
    QLabel* line = withId(makeLabel(QString(), look, parent), id);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    return line;
}

QVBoxLayout* flatColumn(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    // Every view lines up with the page's title and with the notice below the views.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return layout;
}

QHBoxLayout* buttonRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    return row;
}
} // namespace

AccountSection::AccountSection(AccountController* account, const LobbyLink* link, QWidget* parent)
    : QWidget(parent), m_account(account), m_link(link)
{
    setObjectName(QStringLiteral("accountSection"));
    // Bounds the section's width at 760 pixels.
    setMaximumWidth(760);
    auto* layout = flatColumn(this);
    m_notice = makeLine(QStringLiteral("status"), "accountNotice", this);
    // The stack's indexes follow the order views are added: name, password, e-mail. showView and
    // currentView use NameView, PasswordView and EmailView as these indexes, so the order must
    // match them.
    m_views = new QStackedWidget(this);
    m_views->addWidget(buildNameView());
    m_views->addWidget(buildPasswordView());
    m_views->addWidget(buildEmailView());
    layout->addWidget(m_views);
    // One notice line below the stack serves every view; each view has its own error line.
    layout->addWidget(m_notice);

    connect(m_account, &AccountController::profileChanged, this, &AccountSection::refresh);
    connect(m_account, &AccountController::profileNotice, this, &AccountSection::showNotice);
    connect(m_account, &AccountController::profileError, this, &AccountSection::showError);
    // A finished password change clears all three password fields.
    connect(m_account, &AccountController::passwordChangeDone, this, &AccountSection::forgetPasswords);
    connect(m_account, &AccountController::emailCodeSent, this,
            [this](const QString& text, const QString& code) {
                // A sent code reveals the code field and Confirm, which showView hid for the
                // e-mail view; a non-empty code from the controller is filled in, and focus goes
                // to the field either way.
                m_emailSentText->setText(text);
                m_emailSentText->show();
                m_codeField->show();
                m_confirmButton->show();
                if (!code.isEmpty())
                    m_codeField->setText(code);
                m_codeField->setFocus();
            });
    // The section follows the login: a guest or a player who left has no account to change.
    // Once per turn of the event loop: the link reports a change after every server message.
    auto* soon = new QTimer(this);
    soon->setSingleShot(true);
    soon->setInterval(0);
    connect(soon, &QTimer::timeout, this, &AccountSection::refresh);
    // The timer is the context, and starting it only when idle folds a burst of status changes
    // into a single refresh.
    connect(m_link, &LobbyLink::statusChanged, soon, [soon] {
        if (!soon->isActive())
            soon->start();
    });
    // Logging out clears the passwords and returns to the name view, which also clears every error
    // line.
    connect(m_link, &LobbyLink::loggedOut, this, [this] {
        forgetPasswords();
        showView(NameView);
    });
    // A lost server clears the passwords but keeps the current view.
    connect(m_link, &LobbyLink::serverLost, this, &AccountSection::forgetPasswords);
    connect(m_link, &LobbyLink::accountPageRequested, this, [this](const QString& message) {
        if (!message.isEmpty())
            forgetPasswords();
    });
    // The rename hint counts down by itself.
    auto* minute = new QTimer(this);
    // Every 30 seconds refresh re-reads the rename hint, so its text and the rename button follow
    // the time without any server message.
    minute->setInterval(30000);
    connect(minute, &QTimer::timeout, this, &AccountSection::refresh);
    minute->start();
    // Starting on the name view fills the rename field with the account's name and runs the first
    // refresh.
    showView(NameView);
}

QWidget* AccountSection::buildNameView()
{
    auto* view = new QWidget(this);
    auto* layout = flatColumn(view);
    m_login = makeLine(QStringLiteral("h3"), "accountLogin", view);
    layout->addWidget(m_login);

    m_emailRow = new QWidget(view);
    auto* emailRow = new QHBoxLayout(m_emailRow);
    emailRow->setContentsMargins(0, 0, 0, 0);
    emailRow->setSpacing(12);
    m_emailText = makeLine(QStringLiteral("body"), "accountEmailText", m_emailRow);
    m_emailButton = withId(makeButton(QString(), QStringLiteral("ghost"), QString(), m_emailRow),
                           "accountEmailButton");
    emailRow->addWidget(m_emailText, 1);
    emailRow->addWidget(m_emailButton);
    layout->addWidget(m_emailRow);
    // The e-mail button opens the e-mail view, which starts with empty fields.
    connect(m_emailButton, &QPushButton::clicked, this, [this] { showView(EmailView); });

    auto* renameRow = buttonRow();
    m_renameField = makeField("renameField", QStringLiteral("In-game name"), false, view);
    m_renameField->setMaxLength(kNameFieldMax);
    m_renameButton =
        withId(makeButton(QStringLiteral("Rename"), QStringLiteral("ghost"), QString(), view), "renameButton");
    renameRow->addWidget(m_renameField, 1);
    renameRow->addWidget(m_renameButton);
    layout->addLayout(renameRow);
    m_renameHint = makeLine(QStringLiteral("muted"), "renameHint", view);
    layout->addWidget(m_renameHint);
    // The field's text goes to the controller untrimmed; only the button's enabled check trims it.
    connect(m_renameButton, &QPushButton::clicked, this,
            [this] { m_account->renameAccount(m_renameField->text()); });
    connect(m_renameField, &QLineEdit::returnPressed, this, [this] {
        // Enter renames only when the button would, so a disallowed or unchanged name is not sent.
        if (m_renameButton->isEnabled())
            m_renameButton->click();
    });
    // The button's state follows every edit, not only each refresh.
    connect(m_renameField, &QLineEdit::textChanged, this, &AccountSection::updateRenameButton);

    // Error lines are stored by view index, which showError and showView rely on.
    m_errors[NameView] = makeLine(QStringLiteral("err"), "nameViewError", view);
    layout->addWidget(m_errors[NameView]);

    auto* actions = buttonRow();
    QPushButton* password = withId(
        makeButton(QStringLiteral("Change password"), QStringLiteral("ghost"), QString(), view), "openPasswordView");
    QPushButton* logout =
        withId(makeButton(QStringLiteral("Log out"), QStringLiteral("ghost"), QString(), view), "logoutButton");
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
    auto* layout = flatColumn(view);
    m_oldPassword = makeField("oldPassword", QStringLiteral("Current password"), true, view);
    m_newPassword = makeField("newPassword", QStringLiteral("New password (at least 6 characters)"), true, view);
    m_repeatPassword = makeField("repeatPassword", QStringLiteral("New password again"), true, view);
    for (QLineEdit* edit : {m_oldPassword, m_newPassword, m_repeatPassword})
        layout->addWidget(edit);
    m_errors[PasswordView] = makeLine(QStringLiteral("err"), "passwordViewError", view);
    layout->addWidget(m_errors[PasswordView]);
    auto* actions = buttonRow();
    QPushButton* change = withId(makeButton(QStringLiteral("Save password"), QStringLiteral("cta"), QString(), view),
                                 "changePasswordButton");
    QPushButton* back =
        withId(makeButton(QStringLiteral("Back"), QStringLiteral("ghost"), QStringLiteral("arrow_back"), view),
               "passwordBack");
    actions->addWidget(change);
    actions->addWidget(back);
    actions->addStretch(1);
    layout->addLayout(actions);
    // Gathers all three fields at once; Enter submits only from the repeat field, the last one
    // filled.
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
    auto* layout = flatColumn(view);
    auto* addressRow = buttonRow();
    m_emailField = makeField("emailField", QStringLiteral("E-mail"), false, view);
    m_emailField->setMaxLength(kLoginOrEmailFieldMax);
    QPushButton* send =
        withId(makeButton(QStringLiteral("Send code"), QStringLiteral("ghost"), QString(), view), "emailSendCode");
    addressRow->addWidget(m_emailField, 1);
    addressRow->addWidget(send);
    layout->addLayout(addressRow);
    m_emailSentText = makeLine(QStringLiteral("muted"), "emailSentText", view);
    layout->addWidget(m_emailSentText);
    m_codeField = makeField("emailCodeField", QStringLiteral("6-digit code from the e-mail"), false, view);
    m_codeField->setMaxLength(kCodeFieldMax);
    layout->addWidget(m_codeField);
    m_errors[EmailView] = makeLine(QStringLiteral("err"), "emailViewError", view);
    layout->addWidget(m_errors[EmailView]);
    auto* actions = buttonRow();
    m_confirmButton =
        withId(makeButton(QStringLiteral("Confirm"), QStringLiteral("cta"), QString(), view), "emailConfirm");
    QPushButton* back =
        withId(makeButton(QStringLiteral("Back"), QStringLiteral("ghost"), QStringLiteral("arrow_back"), view),
               "emailBack");
    actions->addWidget(m_confirmButton);
    actions->addWidget(back);
    actions->addStretch(1);
    layout->addLayout(actions);
    // The code request sends only the address; the code field and Confirm stay hidden until
    // emailCodeSent arrives.
    connect(send, &QPushButton::clicked, this, [this] { m_account->requestEmailCode(m_emailField->text()); });
    connect(m_confirmButton, &QPushButton::clicked, this,
            [this] { m_account->confirmEmail(m_emailField->text(), m_codeField->text()); });
    // Enter in the code field goes through the Confirm button, so it sends the address and the
    // code.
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
    // Switching views clears and hides every view's error line, not only the one left.
    for (QLabel* line : m_errors) {
        line->clear();
        line->hide();
    }
    // The password view clears the notice and starts with empty password fields.
    if (view == PasswordView) {
        m_notice->clear();
        forgetPasswords();
    } else if (view == EmailView) {
        m_notice->clear();
        m_emailField->clear();
        m_codeField->clear();
        m_emailSentText->hide();
        m_codeField->hide();
        m_confirmButton->hide();
    } else {
        // The name view resets the rename field to the account's name, dropping a half-typed name,
        // and remembers it for followName.
        m_nameInField = m_account->playerName();
        m_renameField->setText(m_nameInField);
    }
    // On the name view the notice keeps any text it had; the other two views clear it above and
    // hide it here.
    m_notice->setVisible(!m_notice->text().isEmpty());
    m_views->setCurrentIndex(view);
    // Focus is set after the view is current, so it goes to a field that is shown.
    if (view == PasswordView)
        m_oldPassword->setFocus();
    else if (view == EmailView)
        m_emailField->setFocus();
    // Runs refresh last, so the rename button and hint match the field just filled.
    refresh();
}

void AccountSection::followName()
{
    const QString name = m_account->playerName();
    // Only a change in the account's name touches the field.
    if (name == m_nameInField)
        return;
    // A name the player is typing stays; an untouched field takes the account's name.
    if (m_renameField->text() == m_nameInField || m_renameField->text().isEmpty())
        m_renameField->setText(name);
    // Remembers the name the field was synced to; e.g. with "Ann" in an untouched field, a rename
    // to "Bea" fills "Bea", while a typed "Anne" stays.
    m_nameInField = name;
}

void AccountSection::updateRenameButton()
{
    const QString wanted = m_renameField->text().trimmed();
    // Enabled only when renaming is allowed now, the trimmed text is not empty and differs from
    // the current name; e.g. " Ann " while named "Ann" stays disabled.
    m_renameButton->setEnabled(m_account->renameHint().allowed && !wanted.isEmpty() &&
                               wanted != m_account->playerName());
}

void AccountSection::refresh()
{
    // A guest counts as holding no account, as does anyone not logged in.
    const bool accountHolder = m_link->loggedIn() && !m_link->isGuest();
    setVisible(accountHolder);
    if (QWidget* standIn = m_standIn.data())
        standIn->setVisible(!accountHolder);
    m_login->setText(m_account->shownLogin());
    // The e-mail row is hidden while the server offers no mail.
    m_emailRow->setVisible(m_link->mailAvailable());
    const bool hasEmail = !m_account->accountEmail().isEmpty();
    m_emailText->setText(hasEmail ? m_account->accountEmail()
                                  : QStringLiteral("Not set – a forgotten password cannot be recovered"));
    m_emailButton->setText(hasEmail ? QStringLiteral("Change e-mail") : QStringLiteral("Add e-mail"));
    // followName runs before updateRenameButton, so the button check sees the synced field.
    followName();
    const RenameHint hint = m_account->renameHint();
    m_renameHint->setText(hint.text);
    // A disallowed rename also disables the field, not only the button.
    m_renameField->setEnabled(hint.allowed);
    updateRenameButton();
}

void AccountSection::setStandIn(QWidget* standIn)
{
    m_standIn = standIn;
    refresh();
}

void AccountSection::forgetPasswords()
{
    m_oldPassword->clear();
    m_newPassword->clear();
    m_repeatPassword->clear();
}

void AccountSection::showNotice(const QString& text)
{
    // Switches to the name view first, since showView clears errors; the notice text is set after,
    // so it shows.
    showView(NameView);
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

void AccountSection::showError(const QString& text)
{
    // The error goes to the current view's line; an empty text hides that line.
    QLabel* line = m_errors[currentView()];
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

void placeAccountSection(QWidget* profilePage, AccountController* account, const LobbyLink* link)
{
    // Only a page whose "placeholder" property is true and that has a layout receives the section.
    if (!profilePage || !profilePage->property("placeholder").toBool() || !profilePage->layout())
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(profilePage->layout());
    auto* section = new AccountSection(account, link, profilePage);
    // Inserted before the layout's last item, which therefore stays last; on an empty layout the
    // index is -1 and the section is appended. A layout of another type gets it appended.
    if (layout)
        layout->insertWidget(layout->count() - 1, section);
    else
        profilePage->layout()->addWidget(section);
    // The page's own "not available" line stands in for the section while it is hidden.
    QWidget* standIn = nullptr;
    for (QWidget* child : profilePage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == QLatin1String("muted"))
            standIn = child;
    }
    section->setStandIn(standIn);
}

} // namespace kq
