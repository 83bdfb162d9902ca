// SPDX-License-Identifier: MIT
// The fixed texts of the account page per mode and of the Profile page's account section.
#pragma once

#include <QString>

namespace kq {

enum AccountPageMode {
    AccountLogIn = 0,
    AccountConfirmCode = 1,
    AccountAskReset = 2,
    AccountNewPassword = 3,
    AccountCreate = 4
};

/// What the account page shows in one mode.
struct AccountPageTexts
{
    QString title;
    QString explanation;
    QString below; ///< the second explanation line (empty: hidden)
    QString namePlaceholder;
    bool nameEnabled = true;
    int nameMaxLength = 15;
    QString passwordPlaceholder;
    bool passwordVisible = true;
    bool emailVisible = false;
    bool codeVisible = false;
    QString button;
};

/// email is the address the registration code went to (mode 1).
AccountPageTexts accountPageTexts(int mode, bool mailAvailable, const QString& email);

inline constexpr int kCodeFieldMax = 6;
inline constexpr int kNameFieldMax = 15;
inline constexpr int kLoginOrEmailFieldMax = 254;

/// The rename hint and whether a rename is allowed now.
struct RenameHint
{
    QString text;
    bool allowed = true;
};
RenameHint renameHint(qint64 renameAllowedAtMs, qint64 nowMs);

} // namespace kq
