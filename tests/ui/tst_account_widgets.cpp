// SPDX-License-Identifier: MIT
// The account page's login form and the Profile page's account section against a link fed with
// the server's messages: what they offer before and after the greeting, the rename field and
// its button, passwords that leave the fields, the section shown only to account holders, and
// the looks (object names) their texts and buttons keep.
#include "../support/capturing_link.h"
#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"
#include "ui/account/account_form.h"
#include "ui/account/account_section.h"
#include "ui/look.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace kq;
using kq::testing::CapturingLink;

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

template <typename W>
W* byId(QWidget* root, const QString& id)
{
    for (W* w : root->findChildren<W*>()) {
        if (widgetId(w) == id)
            return w;
    }
    return nullptr;
}

} // namespace

class AccountWidgetsTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_store.emplace(m_dir.filePath(QStringLiteral("launcher.ini")));
        m_store->remove(QStringLiteral("session"));
        LinkSetup setup;
        setup.store = *m_store;
        m_link = std::make_unique<CapturingLink>(setup);
        m_account = std::make_unique<AccountController>(m_link.get(), AccountHooks{});
        // The local default name, as the settings give it before any account arrived.
        m_account->setPlayerName(QStringLiteral("player"));
        m_host = std::make_unique<QWidget>();
    }

    void cleanup()
    {
        m_host.reset();
        m_account.reset();
        m_link.reset();
    }

    // The form offers nothing the server cannot answer.
    void formFollowsTheLink_data()
    {
        QTest::addColumn<bool>("welcomed");
        QTest::addColumn<bool>("mail");
        QTest::addColumn<bool>("submit");
        QTest::addColumn<bool>("forgot");
        QTest::addColumn<QString>("wait");
        QTest::newRow("no server") << false << false << false << false << QStringLiteral("Connecting to the server…");
        QTest::newRow("greeted, no mail") << true << false << true << false << QString();
        QTest::newRow("greeted, mail") << true << true << true << true << QString();
    }
    void formFollowsTheLink()
    {
        QFETCH(bool, welcomed);
        QFETCH(bool, mail);
        QFETCH(bool, submit);
        QFETCH(bool, forgot);
        QFETCH(QString, wait);
        AccountForm* form = showForm();
        if (welcomed)
            m_link->onServerMessage(QJsonObject{{"t", "welcome"}, {"mail", mail}});
        QCOMPARE(byId<QPushButton>(form, "accountSubmit")->isEnabled(), submit);
        QCOMPARE(byId<QPushButton>(form, "accountCreate")->isEnabled(), submit);
        QCOMPARE(byId<QPushButton>(form, "accountForgot")->isVisibleTo(form), forgot);
        auto* waitLine = byId<QLabel>(form, "accountWait");
        QCOMPARE(waitLine->isVisibleTo(form) ? waitLine->text() : QString(), wait);

        // Enter in a field is the button: without a server it sends nothing.
        byId<QLineEdit>(form, "accountName")->setText(QStringLiteral("ann"));
        byId<QLineEdit>(form, "accountPassword")->setText(QStringLiteral("secret1"));
        m_link->sent.clear();
        QMetaObject::invokeMethod(byId<QLineEdit>(form, "accountPassword"), "returnPressed");
        QCOMPARE(m_link->types().contains(QStringLiteral("login")), submit);
    }

    // The texts and buttons keep their looks; the widgets are found by their own names.
    void formAndSectionKeepTheirLooks()
    {
        AccountForm* form = showForm();
        m_link->onServerMessage(QJsonObject{{"t", "welcome"}, {"mail", true}});
        m_account->showAccountPage(AccountCreate);
        QCOMPARE(byId<QLabel>(form, "accountTitle")->objectName(), QStringLiteral("h1"));
        QCOMPARE(byId<QLabel>(form, "accountTitle")->text(), QStringLiteral("Create account"));
        QCOMPARE(byId<QLabel>(form, "accountMessage")->objectName(), QStringLiteral("err"));
        QCOMPARE(byId<QPushButton>(form, "accountSubmit")->objectName(), QStringLiteral("cta"));
        QCOMPARE(byId<QPushButton>(form, "accountBack")->objectName(), QStringLiteral("ghost"));

        AccountSection* section = showSection();
        logIn();
        QCOMPARE(byId<QLabel>(section, "accountLogin")->objectName(), QStringLiteral("h3"));
        QCOMPARE(byId<QLabel>(section, "renameHint")->objectName(), QStringLiteral("muted"));
        QCOMPARE(byId<QLabel>(section, "accountNotice")->objectName(), QStringLiteral("status"));
        for (const char* id : {"nameViewError", "passwordViewError", "emailViewError"})
            QCOMPARE(byId<QLabel>(section, QLatin1String(id))->objectName(), QStringLiteral("err"));
        QCOMPARE(byId<QPushButton>(section, "changePasswordButton")->objectName(), QStringLiteral("cta"));
        QCOMPARE(byId<QPushButton>(section, "emailConfirm")->objectName(), QStringLiteral("cta"));
    }

    // The message line keeps its room, so the form does not jump when an error appears.
    void messageLineKeepsItsRoom()
    {
        AccountForm* form = showForm();
        m_link->onServerMessage(QJsonObject{{"t", "welcome"}, {"mail", false}});
        auto* submit = byId<QPushButton>(form, "accountSubmit");
        const int before = submit->mapTo(form, QPoint(0, 0)).y();
        m_account->submitAccountPage({QString(), QString(), QString(), QString()});
        QCOMPARE(byId<QLabel>(form, "accountMessage")->text(), QStringLiteral("Enter a name and a password."));
        form->layout()->activate();
        QCOMPARE(submit->mapTo(form, QPoint(0, 0)).y(), before);
    }

    // The rename field shows the account's name, not the local default, and Rename needs a
    // change: pressing it on the untouched field sends nothing.
    void renameFieldShowsTheAccountName()
    {
        AccountSection* section = showSection();
        auto* field = byId<QLineEdit>(section, "renameField");
        auto* rename = byId<QPushButton>(section, "renameButton");
        logIn(R"({"t":"account","name":"Ann_1","login":"ann","session":"tok1"})");
        QCOMPARE(field->text(), QStringLiteral("Ann_1"));
        QVERIFY(!rename->isEnabled());
        rename->click();
        QVERIFY(!m_link->types().contains(QStringLiteral("rename")));

        // A name the player is typing stays when the record is refreshed; the button wakes up.
        field->setText(QStringLiteral("Annie"));
        QVERIFY(rename->isEnabled());
        m_link->onServerMessage(parse(R"({"t":"account","name":"Ann_1","login":"ann","elo":600})"));
        QCOMPARE(field->text(), QStringLiteral("Annie"));
        rename->click();
        QCOMPARE(m_link->types(), QStringList{QStringLiteral("rename")});

        // The new name arrives: the field follows it, the wait closes the button.
        m_link->onServerMessage(parse(R"({"t":"account","name":"Annie","login":"ann","rename_in":86400})"));
        QCOMPARE(field->text(), QStringLiteral("Annie"));
        QVERIFY(!rename->isEnabled());
        QVERIFY(!field->isEnabled());
    }

    // Passwords leave every field once they have served: at login, at logout and when the
    // session ends elsewhere.
    void passwordsLeaveTheFields_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("logout") << QByteArray(R"({"t":"logged_out"})");
        QTest::newRow("logged in elsewhere") << QByteArray(R"({"t":"error","msg":"logged_in_elsewhere"})");
        QTest::newRow("session expired") << QByteArray(R"({"t":"error","msg":"session_expired"})");
    }
    void passwordsLeaveTheFields()
    {
        QFETCH(QByteArray, ending);
        AccountForm* form = showForm();
        AccountSection* section = showSection();
        auto* password = byId<QLineEdit>(form, "accountPassword");
        m_link->onServerMessage(QJsonObject{{"t", "welcome"}, {"mail", false}});
        byId<QLineEdit>(form, "accountName")->setText(QStringLiteral("ann"));
        password->setText(QStringLiteral("secret1"));
        logIn();
        QVERIFY(password->text().isEmpty());

        // Typed into the form again (another player at the same PC) and into the password view.
        password->setText(QStringLiteral("typed-later"));
        section->showView(AccountSection::PasswordView);
        for (const char* id : {"oldPassword", "newPassword", "repeatPassword"})
            byId<QLineEdit>(section, QLatin1String(id))->setText(QStringLiteral("secret1"));
        m_link->onServerMessage(QJsonDocument::fromJson(ending).object());
        QVERIFY(password->text().isEmpty());
        for (const char* id : {"oldPassword", "newPassword", "repeatPassword"})
            QVERIFY2(byId<QLineEdit>(section, QLatin1String(id))->text().isEmpty(), id);
    }

    // Only a player logged in with an account sees the account section.
    void sectionOnlyForAccountHolders()
    {
        AccountSection* section = showSection();
        auto* standIn = new QLabel(QStringLiteral("not available"), m_host.get());
        standIn->show();
        section->setStandIn(standIn);
        QVERIFY(!section->isVisibleTo(m_host.get()));
        QVERIFY(standIn->isVisibleTo(m_host.get()));

        logIn(R"({"t":"account","name":"Guest 7","guest":true})");
        QVERIFY(!section->isVisibleTo(m_host.get()));
        QVERIFY(!byId<QPushButton>(section, "logoutButton")->isVisibleTo(m_host.get()));

        m_link->onServerMessage(parse(R"({"t":"logged_out"})"));
        logIn();
        QVERIFY(section->isVisibleTo(m_host.get()));
        QVERIFY(!standIn->isVisibleTo(m_host.get()));
        m_link->onServerMessage(parse(R"({"t":"logged_out"})"));
        QVERIFY(!section->isVisibleTo(m_host.get()));
    }

    void backButtonsPointBack()
    {
        AccountForm* form = showForm();
        AccountSection* section = showSection();
        const QImage back = tintedIcon(QStringLiteral("arrow_back"), Qt::white, 20).toImage();
        const QImage forward = tintedIcon(QStringLiteral("arrow_forward"), Qt::white, 20).toImage();
        QVERIFY(back != forward);
        for (QPushButton* button : {byId<QPushButton>(form, "accountBack"), byId<QPushButton>(section, "passwordBack"),
                                    byId<QPushButton>(section, "emailBack")}) {
            const QImage shown = button->icon().pixmap(QSize(20, 20), back.devicePixelRatio()).toImage();
            QVERIFY2(shown.convertToFormat(back.format()) == back, qPrintable(widgetId(button)));
        }
    }

private:
    AccountForm* showForm()
    {
        auto* form = new AccountForm(m_account.get(), m_link.get(), m_host.get());
        form->move(0, 0);
        m_host->resize(900, 700);
        m_host->show();
        return form;
    }

    AccountSection* showSection()
    {
        auto* section = new AccountSection(m_account.get(), m_link.get(), m_host.get());
        section->move(0, 300);
        m_host->resize(900, 700);
        m_host->show();
        return section;
    }

    void logIn(const char* record = R"({"t":"account","name":"Ann_1","login":"ann","session":"tok1"})")
    {
        m_link->onServerMessage(parse(record));
        m_link->sent.clear();
    }

    QTemporaryDir m_dir;
    std::optional<SettingsStore> m_store;
    std::unique_ptr<CapturingLink> m_link;
    std::unique_ptr<AccountController> m_account;
    std::unique_ptr<QWidget> m_host;
};

QTEST_MAIN(AccountWidgetsTest)
#include "tst_account_widgets.moc"
