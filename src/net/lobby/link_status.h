// SPDX-License-Identifier: MIT
// What the window shows about the lobby connection: the status line of the frame and the
// waiting texts of the account page. Pure functions of the link state, drawn by the widget layer.
#pragma once

#include <QString>

namespace kq {

/// A line of text and the style sheet it is drawn with.
struct StatusText
{
    QString text;
    QString style;

    bool operator==(const StatusText&) const = default;
};

struct LinkView
{
    bool offlineMode = false;
    bool welcomed = false;
    bool loggedIn = false;
    int onlineCount = 0;
};

/// "● %1 online" (green) when logged in, "● not logged in" (gold) when welcomed, "● offline"
/// (red) otherwise, "● offline mode" (gold) in offline mode.
StatusText statusLine(const LinkView& view);

/// The account page's line while nobody is logged in: "Connecting to the server…" before the
/// welcome; after it, "Signing in…" or "Signing in as %1…" when a session token is stored, else
/// nothing (the page waits for the player).
QString accountWaitText(bool welcomed, bool sessionStored, const QString& accountName);

/// Shown when the player asks for something that needs the server while it is unreachable.
QString notConnectedText();

/// The texts of the errors that end a session (shown on the account page).
QString bannedText();
QString sessionExpiredText();
QString loggedInElsewhereText();
/// The launcher would not send a password or token over an unencrypted link.
QString insecureLinkText();

} // namespace kq
