// SPDX-License-Identifier: MIT
#include "account_form.h"

#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"
#include "ui/look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kq {

namespace {
QLineEdit* makeField(const char* id, QWidget* parent)
{
    auto* edit = withId(new QLineEdit(parent), id);
    // Every field gets the same width range, so the centred fields line up as one column.
    edit->setMinimumWidth(420);
    edit->setMaximumWidth(520);
    return edit;
}

QLabel* centredLine(const QString& look, const char* id, QWidget* parent)
{
    // Plain text, so the texts shown on these lines are never read as rich-text markup.
    QLabel* label = withId(makeLabel(QString(), look, parent), id);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

AccountForm::AccountForm(AccountController* account, const LobbyLink* link, QWidget* parent)
    : QWidget(parent), m_account(account), m_link(link)
{
    setObjectName(QStringLiteral("accountLoginForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_title = centredLine(QStringLiteral("h1"), "accountTitle", this);
    m_explanation = centredLine(QStringLiteral("muted"), "accountExplanation", this);
    m_below = centredLine(QStringLiteral("muted"), "accountBelow", this);
    m_wait = centredLine(QStringLiteral("status"), "accountWait", this);
    // The text lines come first, in reading order: title, explanation, the line below it, then the
    // wait line.
    for (QLabel* label : {m_title, m_explanation, m_below, m_wait})
        layout->addWidget(label);
    layout->addSpacing(6);

    m_name = makeField("accountName", this);
    m_password = makeField("accountPassword", this);
    m_password->setEchoMode(QLineEdit::Password);
    m_email = makeField("accountEmail", this);
    m_email->setPlaceholderText(QStringLiteral("E-mail (optional)"));
    // The e-mail limit is set once here; the name's limit changes with the mode in refresh.
    m_email->setMaxLength(kLoginOrEmailFieldMax);
    m_emailHint = withId(makeLabel(QStringLiteral("The e-mail is optional. Without one a forgotten password cannot be "
                                                  "recovered – you can add it later in Profile."),
                                   QStringLiteral("muted"), this),
                         "accountEmailHint");
    m_emailHint->setTextFormat(Qt::PlainText);
    m_emailHint->setWordWrap(true);
    m_emailHint->setAlignment(Qt::AlignCenter);
    m_emailHint->setMaximumWidth(520);
    m_code = makeField("accountCode", this);
    m_code->setPlaceholderText(QStringLiteral("6-digit code from the e-mail"));
    m_code->setMaxLength(kCodeFieldMax);
    // Layout order is name, code, password, e-mail, then the hint, which sits under the e-mail
    // field it explains.
    for (QWidget* w :
         {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_code), static_cast<QWidget*>(m_password),
          static_cast<QWidget*>(m_email), static_cast<QWidget*>(m_emailHint)})
        layout->addWidget(w, 0, Qt::AlignHCenter);
    // Enter in any field submits; submit returns while the button is disabled, so Enter sends
    // nothing the server cannot answer.
    for (QLineEdit* edit : {m_name, m_password, m_email, m_code})
        connect(edit, &QLineEdit::returnPressed, this, &AccountForm::submit);
    // Tab follows the order the fields are filled in: name, code, password, e-mail.
    setTabOrder(m_name, m_code);
    setTabOrder(m_code, m_password);
    setTabOrder(m_password, m_email);

    // The message line keeps its room while empty, so the form does not jump when it speaks.
    m_message = centredLine(QStringLiteral("err"), "accountMessage", this);
    // Retaining size while hidden keeps the message line's height in the layout even when it is
    // hidden.
    QSizePolicy keep = m_message->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_message->setSizePolicy(keep);
    layout->addWidget(m_message);

    m_submit = withId(makeButton(QString(), QStringLiteral("cta"), QStringLiteral("arrow_forward"), this),
                      "accountSubmit");
    m_submit->setMinimumWidth(240);
    layout->addWidget(m_submit, 0, Qt::AlignHCenter);
    connect(m_submit, &QPushButton::clicked, this, &AccountForm::submit);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(12);
    m_create = withId(makeButton(QStringLiteral("Create account"), QStringLiteral("ghost"), QString(), this),
                      "accountCreate");
    m_forgot = withId(makeButton(QStringLiteral("Forgot password?"), QStringLiteral("ghost"), QString(), this),
                      "accountForgot");
    m_back = withId(makeButton(QStringLiteral("Back"), QStringLiteral("ghost"), QStringLiteral("arrow_back"), this),
                    "accountBack");
    switches->addStretch(1);
    for (QPushButton* b : {m_create, m_forgot, m_back})
        switches->addWidget(b);
    switches->addStretch(1);
    layout->addLayout(switches);
    // The mode buttons only ask the controller for a page; the form changes when the controller
    // emits pageChanged and refresh runs.
    connect(m_create, &QPushButton::clicked, this, [this] { switchMode(AccountCreate); });
    connect(m_forgot, &QPushButton::clicked, this, [this] { switchMode(AccountAskReset); });
    connect(m_back, &QPushButton::clicked, this, [this] { switchMode(AccountLogIn); });

    connect(m_account, &AccountController::pageChanged, this, &AccountForm::refresh);
    // The link reports a change after every server message; one refresh per turn of the event
    // loop is enough, however many arrive in one read.
    auto* soon = new QTimer(this);
    // A zero-interval single shot fires on the next turn of the event loop.
    soon->setSingleShot(true);
    soon->setInterval(0);
    connect(soon, &QTimer::timeout, this, &AccountForm::refresh);
    // The timer is the connection's context, so the connection ends with it; starting it only when
    // idle folds a burst of statusChanged signals into one refresh.
    connect(m_link, &LobbyLink::statusChanged, soon, [soon] {
        if (!soon->isActive())
            soon->start();
    });
    // The password has done its work once the player is in, and must not wait in the field for
    // the next person at this PC once the session ends.
    connect(m_link, &LobbyLink::accountReceived, this, [this](const msg::Account&, bool wasLoggedIn) {
        // Only an account message that completes a login clears the password; one that arrives
        // while the player was already logged in leaves the field alone.
        if (!wasLoggedIn)
            forgetPassword();
    });
    connect(m_link, &LobbyLink::loggedOut, this, &AccountForm::forgetPassword);
    connect(m_link, &LobbyLink::accountPageRequested, this, [this](const QString& message) {
        // Only a page request that carries a message clears the password; a plain request keeps
        // what was typed.
        if (!message.isEmpty())
            forgetPassword();
    });
    // Fills the texts and states once at construction, before any signal has arrived.
    refresh();
}

void AccountForm::forgetPassword()
{
    m_password->clear();
}

void AccountForm::focusFirstField()
{
    const AccountPageTexts t = m_account->pageTexts();
    // The name field when it is enabled; otherwise the code field when it is shown and still
    // empty; otherwise the password. E.g. a shown code field already filled in hands focus to the
    // password.
    QLineEdit* first =
        t.nameEnabled ? m_name : (t.codeVisible && m_code->text().isEmpty() ? m_code : m_password);
    first->setFocus();
}

void AccountForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus moves only when it is outside this form, so a field the player already chose keeps it.
    if (!isAncestorOf(window()->focusWidget()))
        focusFirstField();
}

void AccountForm::switchMode(int mode)
{
    m_account->showAccountPage(mode);
}

void AccountForm::submit()
{
    // Enter reaches submit without the button, so this check also guards keyboard submits.
    if (!m_submit->isEnabled())
        return;
    // All four texts are sent whatever the mode; hidden fields go with their current text too.
    m_account->submitAccountPage({m_name->text(), m_password->text(), m_email->text(), m_code->text()});
}

void AccountForm::refresh()
{
    const int mode = m_account->accountPageMode();
    const AccountPageTexts t = m_account->pageTexts();
    // Only a server that greeted us can answer; a logged-in player has nothing to send here.
    const bool answering = m_link->welcomed() && !m_link->loggedIn();
    m_title->setText(t.title);
    m_explanation->setText(t.explanation);
    m_below->setText(t.below);
    m_below->setVisible(!t.below.isEmpty());
    // The wait text shows only until the server has greeted; after that the line is empty and
    // hidden.
    m_wait->setText(m_link->welcomed() ? QString() : m_link->accountWaitText());
    m_wait->setVisible(!m_wait->text().isEmpty());
    m_name->setPlaceholderText(t.namePlaceholder);
    m_name->setMaxLength(t.nameMaxLength);
    m_name->setEnabled(t.nameEnabled);
    m_password->setPlaceholderText(t.passwordPlaceholder);
    m_password->setVisible(t.passwordVisible);
    m_email->setVisible(t.emailVisible);
    m_emailHint->setVisible(t.emailVisible);
    m_code->setVisible(t.codeVisible);
    m_submit->setText(t.button);
    // Submit and Create follow the same rule, so neither can be pressed while no answer can come.
    m_submit->setEnabled(answering);
    m_create->setVisible(mode == AccountLogIn);
    m_create->setEnabled(answering);
    // A reset code travels by e-mail: without mail on the server there is no way to receive it.
    m_forgot->setVisible(mode == AccountLogIn && m_link->mailAvailable());
    m_back->setVisible(mode != AccountLogIn);
    m_message->setText(m_account->pageMessage());
    // Polishing first applies the style's font, so the minimum height read next is one line of the
    // font the label is shown in.
    m_message->ensurePolished();
    m_message->setMinimumHeight(m_message->fontMetrics().lineSpacing());
    m_message->setVisible(!m_account->pageMessage().isEmpty());
    // A non-empty code is written into the code field; an empty result leaves what the player
    // typed.
    if (const QString code = m_account->takeFilledCode(); !code.isEmpty())
        m_code->setText(code);
    // Clearing and focusing run only when the mode changes, so a refresh within one mode keeps
    // what was typed.
    if (mode != m_shownMode) {
        m_shownMode = mode;
        // Modes that start a flow drop an old code; the name and e-mail fields keep their text.
        if (mode == AccountLogIn || mode == AccountCreate || mode == AccountAskReset)
            m_code->clear();
        if (mode == AccountNewPassword)
            m_password->clear();
        // A hidden form must not take the keyboard from the page that is shown.
        if (isVisible())
            focusFirstField();
    }
}

void placeAccountForm(QWidget* slot, AccountController* account, const LobbyLink* link)
{
    // Does nothing when any argument or the slot's layout is missing.
    if (!slot || !slot->layout() || !account || !link)
        return;
    // Only direct children are hidden, not deleted; the form is added after them in the slot's
    // layout.
    for (QWidget* child : slot->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->hide();
    slot->layout()->addWidget(new AccountForm(account, link, slot));
}

} // namespace kq
