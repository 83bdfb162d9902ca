// SPDX-License-Identifier: MIT
// The server's error codes ("error" with "msg") and what the player reads for each: the text,
// where it is shown (the account page's message line, the error line of the Profile page's
// account section, or a dialog) and what the code does to the session.
#pragma once

#include "messages_session.h"

#include <QString>
#include <span>

namespace kq::msg {

enum class ErrorPlace {
    Ignored,     ///< nothing is shown
    AccountPage, ///< the account page's message line
    ProfileLine, ///< the error line of the Profile page's account section (profileError)
    Dialog,      ///< a message sheet titled "Torvak Online"
    NoteDialog,  ///< a message sheet titled "Note"
};

/// What a code does to the login.
enum class SessionEffect {
    None,
    Banned,    ///< logged out; no reconnect in this process
    Expired,   ///< logged out; the stored session token is deleted
    Elsewhere, ///< logged out; the token is forgotten in memory
};

/// The account change waiting for the server's answer (Profile page).
enum class PendingAccountChange { None, Rename, Password, EmailCode, EmailSet };

/// One row of the error table. Texts are UTF-8; "%1"/"%2" are filled from the message.
struct ServerErrorEntry
{
    const char* code;
    const char* text; ///< the code's text (account text for account codes)
    bool ignored = false;
    bool accountPage = false;                   ///< shown on the account page (login, registration)
    bool profileLine = false;                   ///< an account text for the Profile error line
    ErrorPlace dialog = ErrorPlace::NoteDialog; ///< the dialog it becomes, when it becomes one
    SessionEffect session = SessionEffect::None;
    const char* profileText = nullptr;        ///< on the Profile line instead of text
    const char* passwordChangeText = nullptr; ///< on the Profile line during a password change
    const char* dialogText = nullptr;         ///< in a dialog instead of text
    bool showsLobbyList = false;              ///< the lobby list is shown again
    bool restoresFighterFromLobby = false;    ///< take the own "char" from the lobby object
};

/// The whole table, in the catalogue's order.
std::span<const ServerErrorEntry> serverErrorTable();
/// The row of a code, nullptr for a code the table does not have.
const ServerErrorEntry* findServerError(QStringView code);
/// Codes that belong to login, registration and account changes (account page or Profile line).
bool isAccountError(QStringView code);

struct ErrorContext
{
    bool loggedIn = false;
    PendingAccountChange pending = PendingAccountChange::None;
};

/// How one received error reaches the player.
struct ErrorPresentation
{
    ErrorPlace place = ErrorPlace::Ignored;
    QString text;
    SessionEffect session = SessionEffect::None;
    bool clearsPendingChange = false; ///< the Profile page's pending change has its answer
    bool showsLobbyList = false;
    bool restoresFighterFromLobby = false;
};

/// Routes an error: ignored codes; session codes log out and show on the account page; a
/// logged-in player with a pending account change gets the account text (or the code itself)
/// on the Profile line; before login the account codes go to the account page; everything
/// else becomes a dialog, an unknown code showing the code itself under "Note".
ErrorPresentation presentServerError(const ServerError& error, const ErrorContext& context);

/// "Torvak Online" or "Note" for the two dialog places, empty otherwise.
QString dialogTitle(ErrorPlace place);

/// "You can rename again in %1 h %2 min." with whole hours and the remaining minutes.
QString renameWaitText(int seconds);
/// The text of "version_mismatch" for the two launcher versions.
QString versionMismatchText(const QString& yours, const QString& theirs);

} // namespace kq::msg
