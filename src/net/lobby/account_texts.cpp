// SPDX-License-Identifier: MIT
#include "account_texts.h"

namespace kq {

namespace {
// Appended to the texts of the two modes where a code is awaited (AccountConfirmCode and
// AccountNewPassword); the leading space lets it follow the sentence before it directly.
const char* const kSpamHint = " Not there within a minute? Check your Spam folder.";
}

// Starts from the struct's defaults (name enabled, 15 characters, password shown, e-mail and code
// hidden, no second line) and lets each mode override only what differs. mailAvailable matters
// only in AccountCreate, and email only in AccountConfirmCode.
AccountPageTexts accountPageTexts(int mode, bool mailAvailable, const QString& email)
{
    AccountPageTexts t;
    t.namePlaceholder = QStringLiteral("Name (3–15 characters: letters, digits, _ . -)");
    t.passwordPlaceholder = QStringLiteral("Password (at least 6 characters)");
    const QString createText = QStringLiteral(
        "Choose a login name and a password. Your MMR, rank and settings are kept on the server.");
    const QString resetText =
        QStringLiteral("Get a new password with a code sent to the e-mail of your account.");
    switch (mode) {
    case AccountCreate:
        t.title = QStringLiteral("Create account");
        t.explanation = createText;
        // The e-mail field appears only in this mode and only when mailAvailable is true; every
        // other mode keeps it hidden.
        t.emailVisible = mailAvailable;
        t.button = QStringLiteral("Create account");
        break;
    case AccountConfirmCode:
        t.title = QStringLiteral("Create account");
        t.explanation = createText;
        t.below = QStringLiteral("We sent a code to %1. Enter it to create the account.").arg(email) +
                  QLatin1String(kSpamHint);
        // The name is locked while the code is entered, so the user cannot change it at this step.
        t.nameEnabled = false;
        t.codeVisible = true;
        t.button = QStringLiteral("Create account");
        break;
    case AccountAskReset:
        t.title = QStringLiteral("Forgot password");
        t.explanation = resetText;
        t.below = QStringLiteral(
            "Enter your account name or e-mail. If the account has an e-mail, we send a code to it.");
        t.namePlaceholder = QStringLiteral("Account name or e-mail");
        // The field accepts an e-mail as well as a name, so the 15-character name limit is raised
        // to 254.
        t.nameMaxLength = kLoginOrEmailFieldMax;
        // Asking for a code needs only the name or e-mail, so the password field is hidden.
        t.passwordVisible = false;
        t.button = QStringLiteral("Send code");
        break;
    case AccountNewPassword:
        t.title = QStringLiteral("Forgot password");
        t.explanation = resetText;
        t.below = QStringLiteral(
                      "If the account has an e-mail, a code is on its way. Enter it and your new password.") +
                  QLatin1String(kSpamHint);
        t.namePlaceholder = QStringLiteral("Account name or e-mail");
        t.nameMaxLength = kLoginOrEmailFieldMax;
        t.nameEnabled = false;
        t.passwordPlaceholder = QStringLiteral("New password (at least 6 characters)");
        t.codeVisible = true;
        t.button = QStringLiteral("Set new password");
        break;
    // This case covers AccountLogIn and also any mode value outside the enum.
    default:
        t.title = QStringLiteral("Account");
        t.explanation = QStringLiteral(
            "Log in or create a new account. Your MMR, rank and settings are kept on the server.");
        t.button = QStringLiteral("Log in");
        break;
    }
    return t;
}

RenameHint renameHint(qint64 renameAllowedAtMs, qint64 nowMs)
{
    // Equality counts as allowed, so the rename unlocks at the exact millisecond
    // renameAllowedAtMs.
    if (renameAllowedAtMs <= nowMs)
        return {
            QStringLiteral("The name other players see. You can change it once a day; the login name stays."),
            true};
    // Rounds the wait up to whole minutes, so a blocked rename never shows "0 min". For example,
    // 61 000 ms left gives (61000+59999)/60000 = 2, shown as "0 h 2 min", and 1 ms left gives 1
    // min.
    const qint64 minutes = (renameAllowedAtMs - nowMs + 59999) / 60000;
    return {QStringLiteral("The name other players see. You can change it again in %1 h %2 min.")
                .arg(minutes / 60)
                .arg(minutes % 60),
            false};
}

} // namespace kq
