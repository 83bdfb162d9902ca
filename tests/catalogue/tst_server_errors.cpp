// SPDX-License-Identifier: MIT
// The server's error codes: their texts, where each reaches the player, and what they do to
// the login.
#include "net/lobby/server_errors.h"

#include <QSet>
#include <QTest>

using namespace kq::msg;

// These declarations let the enums serve as QTest column types and as QFETCH targets.
Q_DECLARE_METATYPE(kq::msg::ErrorPlace)
Q_DECLARE_METATYPE(kq::msg::SessionEffect)
Q_DECLARE_METATYPE(kq::msg::PendingAccountChange)

namespace {

// Only the code is filled in; seconds, name and the version fields keep their defaults.
ServerError error(const char* code)
{
    ServerError e;
    e.code = QString::fromUtf8(code);
    return e;
}

} // namespace

class TestServerErrors : public QObject
{
    Q_OBJECT

private slots:
    // Each row fixes a code, whether the player is logged in and which account change is pending.
    // It states where the error must appear, its text and what it does to the session.
    void routing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<PendingAccountChange>("pending");
        QTest::addColumn<ErrorPlace>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<SessionEffect>("session");

        using PAC = PendingAccountChange;
        using P = ErrorPlace;
        using S = SessionEffect;
        // session defaults to SessionEffect::None, so rows that do not touch the login can omit
        // it.
        auto row = [](const char* name, const char* code, bool loggedIn, PAC pending, P place,
                      const char* text, S session = S::None) {
            QTest::newRow(name) << QString::fromUtf8(code) << loggedIn << pending << place
                                << QString::fromUtf8(text) << session;
        };
        // These two codes are ignored whatever the state, with an empty text.
        row("login first", "login first", true, PAC::None, P::Ignored, "");
        row("hello first", "hello first", false, PAC::None, P::Ignored, "");
        row("banned while logged in", "banned", true, PAC::None, P::AccountPage,
            "This account or PC is banned from the server.", S::Banned);
        // Even with a rename pending, a ban goes to the account page with the Banned effect. It is
        // not a profile line, so the rename is not cleared.
        row("banned during a rename", "banned", true, PAC::Rename, P::AccountPage,
            "This account or PC is banned from the server.", S::Banned);
        row("expired", "session_expired", true, PAC::None, P::AccountPage,
            "The login has expired, log in again.", S::Expired);
        row("elsewhere", "logged_in_elsewhere", true, PAC::None, P::AccountPage,
            "The account was logged in somewhere else.", S::Elsewhere);
        row("bad login on the page", "bad_login", false, PAC::None, P::AccountPage,
            "Wrong name or password.");
        // The same code gets its text from the pending change. A password change says the current
        // password is wrong, while an e-mail change keeps the generic text on the profile line.
        row("bad login, password change", "bad_login", true, PAC::Password, P::ProfileLine,
            "The current password is wrong.");
        row("bad login, e-mail change", "bad_login", true, PAC::EmailSet, P::ProfileLine,
            "Wrong name or password.");
        row("name taken on the page", "name_taken", false, PAC::None, P::AccountPage,
            "This name is already taken.");
        row("name taken, rename", "name_taken", true, PAC::Rename, P::ProfileLine,
            "This name is already taken.");
        row("name invalid", "name_invalid", false, PAC::None, P::AccountPage,
            "Name: 3–15 characters, only letters, digits and _ . -");
        row("password short", "password_short", true, PAC::Password, P::ProfileLine,
            "The password needs at least 6 characters.");
        row("attempts on the page", "too_many_attempts", false, PAC::None, P::AccountPage,
            "Too many attempts, try again later.");
        // too_many_attempts goes to three places. It reaches the profile line with a change
        // pending, the account page when logged out, and a note dialog about lobby codes when
        // logged in with nothing pending.
        row("attempts, account change", "too_many_attempts", true, PAC::EmailCode, P::ProfileLine,
            "Too many attempts, try again later.");
        row("attempts, lobby codes", "too_many_attempts", true, PAC::None, P::NoteDialog,
            "Too many wrong lobby codes, try again in a minute.");
        row("insecure on the page", "insecure", false, PAC::None, P::AccountPage,
            "The connection to the server is not encrypted, login refused.");
        // While on the profile, insecure drops the "login refused" part of its text.
        row("insecure on the profile", "insecure", true, PAC::Password, P::ProfileLine,
            "The connection to the server is not encrypted.");
        row("guests off", "guests_off", false, PAC::None, P::AccountPage, "The server requires an account.");
        row("e-mail invalid, registration", "email_invalid", false, PAC::None, P::AccountPage,
            "That is not a valid e-mail address.");
        row("e-mail taken, change", "email_taken", true, PAC::EmailSet, P::ProfileLine,
            "This e-mail belongs to another account.");
        row("code invalid, change", "code_invalid", true, PAC::EmailSet, P::ProfileLine,
            "The code is wrong or expired.");
        row("code invalid, registration", "code_invalid", false, PAC::None, P::AccountPage,
            "The code is wrong or expired.");
        // routing sets seconds to 5400 for every row, and rename_wait turns that into "1 h 30
        // min".
        row("rename wait", "rename_wait", true, PAC::Rename, P::ProfileLine,
            "You can rename again in 1 h 30 min.");
        // During an account change, a code outside the account set still lands on the profile
        // line, with the raw code as its text.
        row("social code during a change", "user_not_found", true, PAC::Rename, P::ProfileLine,
            "user_not_found");
        row("unknown code during a change", "odd_code", true, PAC::Password, P::ProfileLine, "odd_code");
        row("user not found", "user_not_found", true, PAC::None, P::Dialog, "No player with this name.");
        row("friend self", "friend_self", true, PAC::None, P::Dialog, "That is you.");
        row("friends full", "friends_full", true, PAC::None, P::Dialog, "Your friend list is full.");
        row("unblock first", "unblock_first", true, PAC::None, P::Dialog,
            "You blocked this player. Unblock them first (Profile -> BLOCKED).");
        row("guest friends", "friends_need_account", true, PAC::None, P::Dialog, "Friends need an account.");
        row("friend offline", "friend_offline", true, PAC::None, P::Dialog, "Your friend is offline.");
        // The name set in routing ("Ken") is put into this text.
        row("friend busy", "friend_busy", true, PAC::None, P::Dialog, "Ken is in a match right now.");
        row("no lobby", "no_lobby", true, PAC::None, P::Dialog, "Create a lobby first, then invite.");
        row("fighter locked", "char_locked_set", true, PAC::None, P::Dialog,
            "You can't change your character in the middle of a ranked set.");
        row("nobody behind", "nobody_behind", true, PAC::None, P::Dialog,
            "Nobody is behind you in the line.");
        row("nobody waiting", "nobody_waiting", true, PAC::None, P::Dialog,
            "Nobody is waiting to play – you can't step out now.");
        row("in game", "in_game", true, PAC::None, P::Dialog, "You can step out after the game.");
        row("lobby not found", "lobby_not_found", true, PAC::None, P::NoteDialog,
            "The lobby does not exist or is full.");
        row("wrong code", "wrong_code", true, PAC::None, P::NoteDialog, "Wrong code for this private lobby.");
        row("ranked account", "ranked_needs_account", true, PAC::None, P::NoteDialog,
            "Ranked needs an account.");
        row("same network", "same_network", true, PAC::None, P::NoteDialog,
            "No ranked match between two players on the same PC or network.");
        row("state mismatch", "state_mismatch", true, PAC::None, P::NoteDialog,
            "The two games are not in the same state, the match did not start. Try again.");
        row("protocol", "protocol", false, PAC::None, P::NoteDialog,
            "The launcher is outdated, download the new version.");
        // An unknown code becomes a note dialog showing the raw code, whether or not the player is
        // logged in.
        row("unknown code", "server_on_fire", true, PAC::None, P::NoteDialog, "server_on_fire");
        row("unknown code before login", "server_on_fire", false, PAC::None, P::NoteDialog, "server_on_fire");
        // An account code with no change pending, once logged in, moves to a note dialog but keeps
        // its own text.
        row("account code after login", "guests_off", true, PAC::None, P::NoteDialog,
            "The server requires an account.");
        // A social code keeps its Dialog place even before login.
        row("social code before login", "friend_self", false, PAC::None, P::Dialog, "That is you.");
    }
    void routing()
    {
        QFETCH(QString, code);
        QFETCH(bool, loggedIn);
        QFETCH(PendingAccountChange, pending);
        QFETCH(ErrorPlace, place);
        QFETCH(QString, text);
        QFETCH(SessionEffect, session);
        ServerError e;
        e.code = code;
        e.seconds = 5400;
        e.name = QStringLiteral("Ken");
        // The second argument is the context: login state first, then the pending change.
        const ErrorPresentation shown = presentServerError(e, {loggedIn, pending});
        QCOMPARE(shown.place, place);
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.session, session);
        // clearsPendingChange must be set exactly when the error lands on the profile line.
        QCOMPARE(shown.clearsPendingChange, place == ErrorPlace::ProfileLine);
    }

    // Only lobby_not_found and wrong_code reopen the lobby list, and no_lobby does not. Only
    // char_locked_set restores the fighter from the lobby, and in_game does not.
    void sideEffects()
    {
        QVERIFY(presentServerError(error("lobby_not_found"), {true, {}}).showsLobbyList);
        QVERIFY(presentServerError(error("wrong_code"), {true, {}}).showsLobbyList);
        QVERIFY(!presentServerError(error("no_lobby"), {true, {}}).showsLobbyList);
        QVERIFY(presentServerError(error("char_locked_set"), {true, {}}).restoresFighterFromLobby);
        QVERIFY(!presentServerError(error("in_game"), {true, {}}).restoresFighterFromLobby);
    }

    // renameWaitText shows whole hours and leftover whole minutes and drops the seconds. 5400
    // gives 1 h 30 min and 3599 gives 0 h 59 min. 86400 gives 24 h 0 min, with no days, and a
    // negative value shows 0 h 0 min.
    void renameWait_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("hour and a half") << 5400 << QStringLiteral("You can rename again in 1 h 30 min.");
        QTest::newRow("minutes only")
            << 59 * 60 + 59 << QStringLiteral("You can rename again in 0 h 59 min.");
        QTest::newRow("whole day") << 86400 << QStringLiteral("You can rename again in 24 h 0 min.");
        QTest::newRow("negative") << -10 << QStringLiteral("You can rename again in 0 h 0 min.");
    }
    void renameWait()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(renameWaitText(seconds), text);
    }

    // version_mismatch always goes to a note dialog. When theirs is empty or equal to yours, the
    // text blames differing game files; otherwise it quotes theirs first, then yours.
    void versionMismatch_data()
    {
        QTest::addColumn<QString>("yours");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<bool>("sameVersion");
        QTest::newRow("theirs empty") << QStringLiteral("3.4.0") << QString() << true;
        QTest::newRow("equal") << QStringLiteral("3.4.0") << QStringLiteral("3.4.0") << true;
        QTest::newRow("different") << QStringLiteral("3.4.0") << QStringLiteral("3.3.9") << false;
    }
    void versionMismatch()
    {
        QFETCH(QString, yours);
        QFETCH(QString, theirs);
        QFETCH(bool, sameVersion);
        ServerError e = error("version_mismatch");
        e.yours = yours;
        e.theirs = theirs;
        const ErrorPresentation shown = presentServerError(e, {true, {}});
        QCOMPARE(shown.place, ErrorPlace::NoteDialog);
        if (sameVersion)
            QCOMPARE(shown.text,
                     QStringLiteral(
                         "You and the opponent have the same launcher version, but your game files "
                         "differ.\n\nBoth of you: Profile -> BUILD GAME -> build again.\nIf that does not "
                         "help, download the full package again and extract it over your game folder "
                         "(replace all files), then build once more."));
        else
            QCOMPARE(shown.text,
                     QStringLiteral("The opponent has another version of the launcher (3.3.9, you have "
                                    "3.4.0).\n\nWhoever has the older one: restart the launcher and take "
                                    "the update it offers."));
    }

    // Every table code must be unique. findServerError must return the address of that very entry,
    // and a code outside the table must give null.
    void table()
    {
        QSet<QString> codes;
        for (const ServerErrorEntry& entry : serverErrorTable()) {
            const QString code = QString::fromUtf8(entry.code);
            // On failure the duplicated code is printed as the message.
            QVERIFY2(!codes.contains(code), entry.code);
            codes.insert(code);
            // The comparison is of pointers, so the lookup has to point into the table itself.
            QCOMPARE(findServerError(code), &entry);
        }
        QVERIFY(!findServerError(u"nope"));
        const QStringList account{QStringLiteral("banned"),
                                  QStringLiteral("session_expired"),
                                  QStringLiteral("logged_in_elsewhere"),
                                  QStringLiteral("bad_login"),
                                  QStringLiteral("name_taken"),
                                  QStringLiteral("name_invalid"),
                                  QStringLiteral("password_short"),
                                  QStringLiteral("too_many_attempts"),
                                  QStringLiteral("insecure"),
                                  QStringLiteral("guests_off"),
                                  QStringLiteral("email_invalid"),
                                  QStringLiteral("email_taken"),
                                  QStringLiteral("code_invalid"),
                                  QStringLiteral("rename_wait")};
        // This runs over the table's codes, so isAccountError must be true for exactly the listed
        // ones among them. A listed code absent from the table is not checked here.
        for (const QString& code : codes)
            QCOMPARE(isAccountError(code), account.contains(code));
        QVERIFY(!isAccountError(u"unknown"));
        // Dialog carries the program's title, a note dialog is titled "Note", and the profile line
        // has no title.
        QCOMPARE(dialogTitle(ErrorPlace::Dialog), QStringLiteral("Torvak Online"));
        QCOMPARE(dialogTitle(ErrorPlace::NoteDialog), QStringLiteral("Note"));
        QCOMPARE(dialogTitle(ErrorPlace::ProfileLine), QString());
    }
};

QTEST_GUILESS_MAIN(TestServerErrors)
#include "tst_server_errors.moc"
