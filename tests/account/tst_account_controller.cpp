// SPDX-License-Identifier: MIT
// The account controller against a link whose sends are captured: the account page's
// submissions per mode, the server's answers, the Profile section's changes and error routing.
#include "../support/capturing_link.h"
#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;
using kq::testing::CapturingLink;

namespace {

// Invalid JSON gives an empty object, so a mistyped expected message fails the comparison instead
// of crashing.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// init() gives each test function a fresh link and controller, while the temporary directory and
// its launcher.ini last for the whole object.
class TestAccountController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void submissions_data();
    void submissions();
    void codeSentSwitchesMode_data();
    void codeSentSwitchesMode();
    void accountRecordDefaultsAndRenameHint();
    void renameToSameNameSendsNothing();
    void passwordChangedReplacesToken();
    void passwordChecksBeforeSending();
    void errorsReachTheirPlace_data();
    void errorsReachTheirPlace();
    void lostLinkClearsPendingChange();
    void logoutWithoutLinkForgetsStoredSession();

private:
    void welcome(bool mail);
    void logIn(const char* record = R"({"t":"account","name":"Ann_1","login":"ann","session":"tok1"})");

    QTemporaryDir m_dir;
    std::unique_ptr<CapturingLink> m_link;
    std::unique_ptr<AccountController> m_account;
    // Milliseconds read through the nowMs hook; tests move the clock by changing this value.
    qint64 m_now = 1'000'000'000'000;
    std::optional<SettingsStore> m_store;
    // Every dialog the controller asks for, as title and text, in order.
    QList<QPair<QString, QString>> m_dialogs;
};

void TestAccountController::init()
{
    m_store.emplace(m_dir.filePath("launcher.ini"));
    // The ini file outlives each test function, so a session stored by an earlier one is removed
    // before the link is set up.
    m_store->remove("session");
    LinkSetup setup;
    setup.store = *m_store;
    m_link = std::make_unique<CapturingLink>(setup);
    AccountHooks hooks;
    // The hook reads m_now at each call, so a test that advances m_now moves the controller's
    // clock.
    hooks.nowMs = [this] { return m_now; };
    hooks.showDialog = [this](const QString& title, const QString& text) {
        m_dialogs << qMakePair(title, text);
    };
    m_account = std::make_unique<AccountController>(m_link.get(), hooks);
    m_dialogs.clear();
}

void TestAccountController::cleanup()
{
    // The controller goes first, since it was handed a raw pointer to the link.
    m_account.reset();
    m_link.reset();
}

void TestAccountController::welcome(bool mail)
{
    // Clears what the controller sent in answer to the greeting, so each test checks only the
    // sends it caused.
    m_link->onServerMessage(QJsonObject{{"t", "welcome"}, {"mail", mail}});
    m_link->sent.clear();
}

void TestAccountController::logIn(const char* record)
{
    // The default record logs in as Ann_1 with login ann and session tok1; its replies are cleared
    // like the greeting's.
    m_link->onServerMessage(parse(record));
    m_link->sent.clear();
}

void TestAccountController::submissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("mail");
    QTest::addColumn<QStringList>("input");   // name, password, email, code
    QTest::addColumn<QByteArray>("expected"); // the message sent, empty for none
    QTest::addColumn<QString>("message");

    // Mode 0 logs in: the name is trimmed, but the password is sent exactly as typed, spaces
    // included.
    QTest::newRow("log in, name trimmed, password kept")
        << 0 << false << QStringList{"  ann ", " pw 123", "", ""}
        << QByteArray(R"({"t":"login","name":"ann","password":" pw 123"})") << QString();
    // A missing password sends nothing and leaves the message on the page.
    QTest::newRow("log in without password")
        << 0 << false << QStringList{"ann", "", "", ""} << QByteArray() << "Enter a name and a password.";
    // Mode 4 creates an account: without an e-mail, register is sent at once even though the
    // server offers mail.
    QTest::newRow("create without e-mail registers at once")
        << 4 << true << QStringList{"Ann_1", "secret1", "", ""}
        << QByteArray(R"({"t":"register","name":"Ann_1","password":"secret1"})") << QString();
    // With an e-mail, a register-purpose code is asked for first, and the address is sent trimmed.
    QTest::newRow("create with e-mail asks for a code first")
        << 4 << true << QStringList{"Ann_1", "secret1", " a@b.io ", ""}
        << QByteArray(R"({"t":"email_code","email":"a@b.io","purpose":"register"})") << QString();
    // Mode 2 asks for a reset code with the trimmed name.
    QTest::newRow("ask reset code") << 2 << false << QStringList{" ann ", "", "", ""}
                                    << QByteArray(R"({"t":"reset_code","name":"ann"})") << QString();
    QTest::newRow("ask reset code without name")
        << 2 << false << QStringList{"", "", "", ""} << QByteArray() << "Enter your account name or e-mail.";
    // Mode 3 sets the new password; the typed code is trimmed.
    QTest::newRow("set new password")
        << 3 << false << QStringList{"ann", "newpass", "", " 123456 "}
        << QByteArray(R"({"t":"reset","name":"ann","code":"123456","password":"newpass"})") << QString();
}

void TestAccountController::submissions()
{
    QFETCH(int, mode);
    QFETCH(bool, mail);
    QFETCH(QStringList, input);
    QFETCH(QByteArray, expected);
    QFETCH(QString, message);
    welcome(mail);
    m_account->showAccountPage(mode);
    // Inputs in the order name, password, e-mail, code.
    m_account->submitAccountPage({input[0], input[1], input[2], input[3]});
    if (expected.isEmpty()) {
        QVERIFY(m_link->sent.isEmpty());
    } else {
        // Exactly one message must go out, equal field for field to the expected JSON.
        QCOMPARE(m_link->sent.size(), 1);
        QCOMPARE(m_link->sent.first(), parse(expected.constData()));
    }
    // Rows that send something expect an empty page message.
    QCOMPARE(m_account->pageMessage(), message);
}

void TestAccountController::codeSentSwitchesMode_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("code");
    // A register code_sent moves the page to mode 1 and fills in the code it carries; a reset one
    // moves to mode 3 with nothing filled.
    QTest::newRow("register with code")
        << QByteArray(R"({"t":"code_sent","purpose":"register","code":"654321"})") << 1 << "654321";
    QTest::newRow("reset") << QByteArray(R"({"t":"code_sent","purpose":"reset"})") << 3 << QString();
}

void TestAccountController::codeSentSwitchesMode()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, mode);
    QFETCH(QString, code);
    welcome(true);
    m_account->showAccountPage(4);
    m_account->submitAccountPage({"Ann_1", "secret1", "a@b.io", ""});
    m_link->onServerMessage(parse(answer.constData()));
    QCOMPARE(m_account->accountPageMode(), mode);
    QCOMPARE(m_account->takeFilledCode(), code);
    if (mode == 1) {
        // The page text names the address the code was sent to.
        QVERIFY(m_account->pageTexts().below.startsWith("We sent a code to a@b.io."));
        // The account is created from mode 1 with the code.
        m_link->sent.clear();
        // The e-mail field is blank now; the register still carries the address from the first
        // step, together with the code.
        m_account->submitAccountPage({"Ann_1", "secret1", "", code});
        QCOMPARE(
            m_link->sent.first(),
            parse(
                R"({"t":"register","name":"Ann_1","password":"secret1","email":"a@b.io","code":"654321"})"));
    }
}

void TestAccountController::accountRecordDefaultsAndRenameHint()
{
    welcome(false);
    // rename_in is in seconds: 5400 s is the "1 h 30 min" in the hint below.
    m_link->onServerMessage(parse(R"({"t":"account","name":"Ann_1","session":"tok1","rename_in":5400})"));
    // After an account record the controller asks for friends and then profile, in that order.
    QCOMPARE(m_link->types(), (QStringList{"friends", "profile"}));
    // The record has no rating, so the defaults of 500 and rank 15 are expected.
    QCOMPARE(m_account->mmr(), 500);
    QCOMPARE(m_account->rankNumber(), 15);
    // Without a login field the shown login falls back to the name.
    QCOMPARE(m_account->shownLogin(), QStringLiteral("Ann_1"));
    QCOMPARE(m_store->value("session").toString(), QStringLiteral("tok1"));
    const RenameHint hint = m_account->renameHint();
    QVERIFY(!hint.allowed);
    QCOMPARE(hint.text, QStringLiteral("The name other players see. You can change it again in 1 h 30 min."));
    // Moving the clock by exactly 5400 s makes renaming allowed, so the boundary itself counts as
    // allowed.
    m_now += 5400 * 1000;
    QVERIFY(m_account->renameHint().allowed);
}

void TestAccountController::renameToSameNameSendsNothing()
{
    welcome(false);
    logIn();
    // After trimming, the name equals the current one: nothing is sent and no change is pending.
    m_account->renameAccount("  Ann_1 ");
    QVERIFY(m_link->sent.isEmpty());
    QCOMPARE(m_account->pendingAccountChange(), QString());
    QSignalSpy notices(m_account.get(), &AccountController::profileNotice);
    m_account->renameAccount(" Bob_2 ");
    QCOMPARE(m_link->sent.first(), parse(R"({"t":"rename","name":"Bob_2"})"));
    QCOMPARE(m_account->pendingAccountChange(), QStringLiteral("rename"));
    // The server's account record with the new name ends the pending rename and brings exactly one
    // notice.
    m_link->onServerMessage(parse(R"({"t":"account","name":"Bob_2","login":"ann","rename_in":86400})"));
    QCOMPARE(m_account->pendingAccountChange(), QString());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().toString(), QStringLiteral("Your in-game name is now Bob_2."));
}

void TestAccountController::passwordChangedReplacesToken()
{
    welcome(false);
    logIn();
    // Arguments are the current password, the new one and its repetition.
    m_account->changePassword("secret1", "secret2", "secret2");
    QCOMPARE(m_link->sent.first(), parse(R"({"t":"password_change","old":"secret1","password":"secret2"})"));
    QSignalSpy notices(m_account.get(), &AccountController::profileNotice);
    m_link->onServerMessage(parse(R"({"t":"password_changed","session":"tok2"})"));
    // The new token replaces the old one both in the link and in the stored settings.
    QCOMPARE(m_link->sessionToken(), QStringLiteral("tok2"));
    QCOMPARE(m_store->value("session").toString(), QStringLiteral("tok2"));
    QCOMPARE(m_account->pendingAccountChange(), QString());
    QCOMPARE(notices.size(), 1);
}

void TestAccountController::passwordChecksBeforeSending()
{
    welcome(false);
    logIn();
    QSignalSpy errors(m_account.get(), &AccountController::profileError);
    // Three refusals: an empty current password, a new one shorter than 6 ("short" has 5 letters),
    // and differing repetitions; each gives one profile error and sends nothing.
    m_account->changePassword("", "secret2", "secret2");
    m_account->changePassword("old", "short", "short");
    m_account->changePassword("old", "secret2", "secret3");
    QVERIFY(m_link->sent.isEmpty());
    QCOMPARE(errors.size(), 3);
    QCOMPARE(errors.at(1).first().toString(),
             QStringLiteral("Enter your current password and a new one with at least 6 characters."));
    QCOMPARE(errors.at(2).first().toString(), QStringLiteral("The new passwords do not match."));
}

void TestAccountController::errorsReachTheirPlace_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("pending"); // "rename", "password" or empty
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("page");    // expected account page message
    QTest::addColumn<QString>("profile"); // expected profile error
    QTest::addColumn<QString>("dialog");  // expected dialog text

    // Logged out, with nothing pending, an error lands on the account page.
    QTest::newRow("bad login on the page") << false << QString() << "bad_login"
                                           << "Wrong name or password." << QString() << QString();
    // With a rename pending, a taken name becomes a profile error.
    QTest::newRow("taken name on a rename")
        << true << "rename"
        << "name_taken" << QString() << "This name is already taken." << QString();
    // During a password change, bad_login reads as a wrong current password instead of a failed
    // login.
    QTest::newRow("wrong current password")
        << true << "password"
        << "bad_login" << QString() << "The current password is wrong." << QString();
    // A social error stays a dialog even while a change is pending.
    QTest::newRow("social error during a change stays a dialog")
        << true << "rename"
        << "friend_self" << QString() << QString() << "That is you.";
    // An unknown code is shown in a dialog as the bare code.
    QTest::newRow("unknown code") << true << QString() << "odd_code" << QString() << QString() << "odd_code";
}

void TestAccountController::errorsReachTheirPlace()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, pending);
    QFETCH(QString, code);
    QFETCH(QString, page);
    QFETCH(QString, profile);
    QFETCH(QString, dialog);
    welcome(false);
    if (loggedIn)
        logIn();
    if (pending == "rename")
        m_account->renameAccount("Other_9");
    else if (pending == "password")
        m_account->changePassword("secret1", "secret2", "secret2");
    // The spy is made after the change request, so it counts only errors caused by the server
    // message.
    QSignalSpy errors(m_account.get(), &AccountController::profileError);
    m_link->onServerMessage(QJsonObject{{"t", "error"}, {"msg", code}});
    QCOMPARE(m_account->pageMessage(), page);
    QCOMPARE(errors.isEmpty() ? QString() : errors.first().first().toString(), profile);
    QCOMPARE(m_dialogs.isEmpty() ? QString() : m_dialogs.first().second, dialog);
    // Whenever a profile error arrives, the pending change is cleared with it.
    if (!profile.isEmpty())
        QCOMPARE(m_account->pendingAccountChange(), QString());
}

void TestAccountController::lostLinkClearsPendingChange()
{
    welcome(false);
    logIn();
    m_account->renameAccount("Other_9");
    QCOMPARE(m_account->pendingAccountChange(), QStringLiteral("rename"));
    // Losing the server clears the pending change without any answer from the server.
    emit m_link->serverLost(true);
    QCOMPARE(m_account->pendingAccountChange(), QString());
}

void TestAccountController::logoutWithoutLinkForgetsStoredSession()
{
    welcome(false);
    logIn();
    QCOMPARE(m_store->value("session").toString(), QStringLiteral("tok1"));
    // With the link down, logout must still forget the token and the stored session locally.
    m_link->up = false;
    bool accountPageShown = false;
    AccountHooks hooks;
    // The new hook set carries only showAccountPage, so the test can see that logout returns to
    // the account page.
    hooks.showAccountPage = [&] { accountPageShown = true; };
    m_account->setHooks(hooks);
    m_account->logout();
    QVERIFY(m_link->sessionToken().isEmpty());
    QVERIFY(!m_store->contains("session"));
    QVERIFY(accountPageShown);
}

// No widgets are used here, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestAccountController)
#include "tst_account_controller.moc"
