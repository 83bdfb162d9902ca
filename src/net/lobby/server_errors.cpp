// SPDX-License-Identifier: MIT
#include "server_errors.h"

#include <array>

namespace kq::msg {

namespace {

using P = ErrorPlace;
using S = SessionEffect;

// The account codes show on the account page before login and on the Profile line while an
// account change waits; the social and play codes become dialogs.
const std::array kTable{
    ServerErrorEntry{.code = "login first", .text = "", .ignored = true},
    ServerErrorEntry{.code = "hello first", .text = "", .ignored = true},
    ServerErrorEntry{.code = "banned",
                     .text = "This account or PC is banned from the server.",
                     .accountPage = true,
                     .session = S::Banned},
    ServerErrorEntry{.code = "session_expired",
                     .text = "The login has expired, log in again.",
                     .accountPage = true,
                     .session = S::Expired},
    ServerErrorEntry{.code = "logged_in_elsewhere",
                     .text = "The account was logged in somewhere else.",
                     .accountPage = true,
                     .session = S::Elsewhere},
    ServerErrorEntry{.code = "bad_login",
                     .text = "Wrong name or password.",
                     .accountPage = true,
                     .profileLine = true,
                     .passwordChangeText = "The current password is wrong."},
    ServerErrorEntry{.code = "name_taken",
                     .text = "This name is already taken.",
                     .accountPage = true,
                     .profileLine = true},
    ServerErrorEntry{.code = "name_invalid",
                     .text = "Name: 3–15 characters, only letters, digits and _ . -",
                     .accountPage = true,
                     .profileLine = true},
    ServerErrorEntry{.code = "password_short",
                     .text = "The password needs at least 6 characters.",
                     .accountPage = true,
                     .profileLine = true},
    ServerErrorEntry{.code = "too_many_attempts",
                     .text = "Too many attempts, try again later.",
                     .accountPage = true,
                     .profileLine = true,
                     .dialog = P::NoteDialog,
                     .dialogText = "Too many wrong lobby codes, try again in a minute."},
    ServerErrorEntry{.code = "insecure",
                     .text = "The connection to the server is not encrypted, login refused.",
                     .accountPage = true,
                     .profileLine = true,
                     .profileText = "The connection to the server is not encrypted."},
    ServerErrorEntry{.code = "guests_off", .text = "The server requires an account.", .accountPage = true},
    ServerErrorEntry{.code = "email_invalid",
                     .text = "That is not a valid e-mail address.",
                     .accountPage = true,
                     .profileLine = true},
    ServerErrorEntry{.code = "email_taken",
                     .text = "This e-mail belongs to another account.",
                     .accountPage = true,
                     .profileLine = true},
    ServerErrorEntry{.code = "code_invalid",
                     .text = "The code is wrong or expired.",
                     .accountPage = true,
                     .profileLine = true},
    ServerErrorEntry{
        .code = "rename_wait", .text = "You can rename again in %1 h %2 min.", .profileLine = true},
    ServerErrorEntry{.code = "user_not_found", .text = "No player with this name.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "friend_self", .text = "That is you.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "friends_full", .text = "Your friend list is full.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "unblock_first",
                     .text = "You blocked this player. Unblock them first (Profile -> BLOCKED).",
                     .dialog = P::Dialog},
    ServerErrorEntry{.code = "friends_need_account", .text = "Friends need an account.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "friend_offline", .text = "Your friend is offline.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "friend_busy", .text = "%1 is in a match right now.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "no_lobby", .text = "Create a lobby first, then invite.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "version_mismatch", .text = "", .dialog = P::NoteDialog},
    ServerErrorEntry{.code = "char_locked_set",
                     .text = "You can't change your character in the middle of a ranked set.",
                     .dialog = P::Dialog,
                     .restoresFighterFromLobby = true},
    ServerErrorEntry{
        .code = "nobody_behind", .text = "Nobody is behind you in the line.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "nobody_waiting",
                     .text = "Nobody is waiting to play – you can't step out now.",
                     .dialog = P::Dialog},
    ServerErrorEntry{.code = "in_game", .text = "You can step out after the game.", .dialog = P::Dialog},
    ServerErrorEntry{.code = "lobby_not_found",
                     .text = "The lobby does not exist or is full.",
                     .dialog = P::NoteDialog,
                     .showsLobbyList = true},
    ServerErrorEntry{.code = "wrong_code",
                     .text = "Wrong code for this private lobby.",
                     .dialog = P::NoteDialog,
                     .showsLobbyList = true},
    ServerErrorEntry{.code = "too_many_lobbies",
                     .text = "The server has no room for another lobby right now, try again later.",
                     .dialog = P::NoteDialog},
    ServerErrorEntry{
        .code = "ranked_needs_account", .text = "Ranked needs an account.", .dialog = P::NoteDialog},
    ServerErrorEntry{.code = "same_network",
                     .text = "No ranked match between two players on the same PC or network.",
                     .dialog = P::NoteDialog},
    ServerErrorEntry{.code = "state_mismatch",
                     .text = "The two games are not in the same state, the match did not start. Try again.",
                     .dialog = P::NoteDialog},
    // A game of a set that does not count: said on the match card, not in a dialog.
    ServerErrorEntry{.code = "result_mismatch",
                     .text = "The two games reported different winners – this game does not count.",
                     .dialog = P::Ignored},
    ServerErrorEntry{.code = "result_missing",
                     .text = "Only one game reported the result – this game does not count.",
                     .dialog = P::Ignored},
    ServerErrorEntry{.code = "protocol",
                     .text = "The launcher is outdated, download the new version.",
                     .dialog = P::NoteDialog},
};

// Table texts are decoded as UTF-8 because some contain non-ASCII characters such as the en dash.
QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

/// The entry's text with its placeholders filled from the message.
QString filled(const ServerErrorEntry& entry, const char* text, const ServerError& error)
{
    // Codes are plain ASCII, so comparing them as Latin-1 is exact. For rename_wait and
    // version_mismatch the chosen text is not used: their wording is built from the message's
    // seconds or versions.
    const QLatin1String code(entry.code);
    if (code == QLatin1String("rename_wait"))
        return renameWaitText(error.seconds);
    if (code == QLatin1String("version_mismatch"))
        return versionMismatchText(error.yours, error.theirs);
    // friend_busy fills "%1 is in a match right now." with error.name, so the name "player7" gives
    // "player7 is in a match right now.".
    if (code == QLatin1String("friend_busy"))
        return utf8(text).arg(error.name);
    return utf8(text);
}

} // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const ServerErrorEntry> serverErrorTable()
{
    return kTable;
}

const ServerErrorEntry* findServerError(QStringView code)
{
    // This is a linear search in table order. The first row with an equal code wins, and an empty
    // or unknown code gives nullptr.
    for (const ServerErrorEntry& entry : kTable)
        if (QLatin1String(entry.code) == code)
            return &entry;
    return nullptr;
}

bool isAccountError(QStringView code)
{
    const ServerErrorEntry* entry = findServerError(code);
    // An unknown code is never an account error. guests_off counts through the account page alone,
    // and rename_wait through the Profile line alone.
    return entry && (entry->accountPage || entry->profileLine);
}

QString dialogTitle(ErrorPlace place)
{
    switch (place) {
    case ErrorPlace::Dialog:
        return QStringLiteral("Torvak Online");
    case ErrorPlace::NoteDialog:
        return QStringLiteral("Note");
    // Ignored, AccountPage and ProfileLine are not dialogs, so they get an empty title.
    default:
        return {};
    }
}

QString renameWaitText(int seconds)
{
    // Negative seconds are clamped to zero. Example: 5000 s gives 5000/3600 = 1 h and (5000 %
    // 3600)/60 = 1400/60 = 23 min; the leftover 20 s are dropped.
    const int wait = std::max(seconds, 0);
    return QStringLiteral("You can rename again in %1 h %2 min.").arg(wait / 3600).arg((wait % 3600) / 60);
}

QString versionMismatchText(const QString& yours, const QString& theirs)
{
    // An empty opponent version, or one equal to ours, means the launchers agree, so the text
    // blames the game files instead.
    if (theirs.isEmpty() || theirs == yours)
        return QStringLiteral(
            "You and the opponent have the same launcher version, but your game files differ.\n\n"
            "Both of you: Profile -> BUILD GAME -> build again.\n"
            "If that does not help, download the full package again and extract it over your game folder "
            "(replace all files), then build once more.");
    // %1 is the opponent's version and %2 ours. With yours "1.4" and theirs "1.5" the text reads
    // "(1.5, you have 1.4)".
    return QStringLiteral("The opponent has another version of the launcher (%1, you have %2).\n\n"
                          "Whoever has the older one: restart the launcher and take the update it offers.")
        .arg(theirs, yours);
}

ErrorPresentation presentServerError(const ServerError& error, const ErrorContext& context)
{
    ErrorPresentation out;
    const ServerErrorEntry* entry = findServerError(error.code);
    // "login first" and "hello first" leave the default presentation: place Ignored, empty text,
    // no session effect and no flags.
    if (entry && entry->ignored)
        return out;

    // Lobby-list, fighter and session effects come from the row, whichever place the text ends up
    // in below.
    if (entry) {
        out.showsLobbyList = entry->showsLobbyList;
        out.restoresFighterFromLobby = entry->restoresFighterFromLobby;
        out.session = entry->session;
    }
    // Session codes are checked before the pending-change branch. So banned, session_expired or
    // logged_in_elsewhere during a rename still go to the account page, and clearsPendingChange
    // stays false.
    if (entry && entry->session != SessionEffect::None) {
        // The player is logged out by these, so their text belongs on the account page.
        out.place = ErrorPlace::AccountPage;
        out.text = filled(*entry, entry->text, error);
        return out;
    }
    // A pending value counts only while logged in. When logged out, the code is routed by the
    // branches below.
    if (context.loggedIn && context.pending != PendingAccountChange::None) {
        // Whatever the code, it answers the pending change: it shows there and nowhere else.
        out.place = ErrorPlace::ProfileLine;
        out.clearsPendingChange = true;
        // A code without an account text for the Profile line shows as its raw code. Examples are
        // friend_offline, or a code the table lacks.
        if (!entry || !entry->profileLine) {
            out.text = error.code;
            return out;
        }
        // The text is picked in order: text, then profileText, then passwordChangeText during a
        // password change. For bad_login during a password change the line reads "The current
        // password is wrong.". During a rename it reads "Wrong name or password.".
        const char* text = entry->text;
        if (entry->profileText)
            text = entry->profileText;
        if (entry->passwordChangeText && context.pending == PendingAccountChange::Password)
            text = entry->passwordChangeText;
        out.text = filled(*entry, text, error);
        return out;
    }
    // An unknown code outside a pending change shows its raw code under "Note".
    if (!entry) {
        out.place = ErrorPlace::NoteDialog;
        out.text = error.code;
        return out;
    }
    // Before login, account codes stay on the account page. A logged-in player without a pending
    // change gets them as the row's dialog instead.
    if (!context.loggedIn && entry->accountPage) {
        out.place = ErrorPlace::AccountPage;
        out.text = filled(*entry, entry->text, error);
        return out;
    }
    // dialogText replaces text only when logged in. So too_many_attempts becomes a Note about
    // wrong lobby codes for a logged-in player. result_mismatch and result_missing get place
    // Ignored, but their text is still filled.
    out.place = entry->dialog;
    out.text = filled(*entry, entry->dialogText && context.loggedIn ? entry->dialogText : entry->text, error);
    return out;
}

} // namespace kq::msg
