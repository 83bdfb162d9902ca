// SPDX-License-Identifier: MIT
#include "link_status.h"

namespace kq {

namespace {
const QString kGreen = QStringLiteral("color:#3ecf8e; font-weight:600;");
const QString kGold = QStringLiteral("color:#EFBC23; font-weight:600;");
const QString kRed = QStringLiteral("color:#ff6b6b; font-weight:600;");
} // namespace

StatusText statusLine(const LinkView& view)
{
    // Offline mode is checked first, so it wins even when the other flags are set.
    if (view.offlineMode)
        return {QStringLiteral("● offline mode"), kGold};
    if (view.loggedIn) {
        // A count below 1, such as the LinkView default of 0, shows "● online" with no number
        // rather than "● 0 online".
        const QString text = view.onlineCount < 1 ? QStringLiteral("● online")
                                                  : QStringLiteral("● %1 online").arg(view.onlineCount);
        return {text, kGreen};
    }
    // Welcomed but not logged in means the server answered and nobody is signed in yet.
    if (view.welcomed)
        return {QStringLiteral("● not logged in"), kGold};
    return {QStringLiteral("● offline"), kRed};
}

QString accountWaitText(bool welcomed, bool sessionStored, const QString& accountName)
{
    if (!welcomed)
        return QStringLiteral("Connecting to the server…");
    // After the welcome with no stored token the text is empty, so the page shows no waiting line.
    if (!sessionStored)
        return {};
    // An account named "player1" gives "Signing in as player1…"; an empty name gives the plain
    // form.
    return accountName.isEmpty() ? QStringLiteral("Signing in…")
                                 : QStringLiteral("Signing in as %1…").arg(accountName);
}

QString notConnectedText()
{
    return QStringLiteral("Not connected to the server.");
}

QString bannedText()
{
    return QStringLiteral("This account or PC is banned from the server.");
}

QString sessionExpiredText()
{
    return QStringLiteral("The login has expired, log in again.");
}

QString loggedInElsewhereText()
{
    return QStringLiteral("The account was logged in somewhere else.");
}

QString insecureLinkText()
{
    return QStringLiteral("The connection to the server is not encrypted, login refused.");
}

} // namespace kq
