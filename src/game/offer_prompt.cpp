// SPDX-License-Identifier: MIT
#include "offer_prompt.h"

namespace kq {

QString offerPromptText(const OfferPromptFacts& f)
{
    QString first;
    if (f.ranked) {
        first = QStringLiteral("Ping %1 ms").arg(f.ping);
    } else {
        QString name = f.opponentName;
        name.remove(QLatin1Char('|'));
        first = QStringLiteral("vs %1  \u00b7  %2 ms").arg(name).arg(f.ping);
    }
    // The game splits lines at these marks; the name must not bring its own.
    first.remove(QLatin1Char('^'));
    QString text = first;
    if (f.opponentWifi && f.opponentLinux)
        text += QStringLiteral(" | Opponent on Wi-Fi and Linux - the match might lag");
    else if (f.opponentWifi)
        text += QStringLiteral(" | Opponent on Wi-Fi - the match might lag");
    else if (f.opponentLinux)
        text += QStringLiteral(" | Opponent on Linux - the match might lag");
    if (f.opponentVoice) {
        text +=
            f.ownVoice
                ? QStringLiteral(" ^ Opponent has voice chat on - you will hear each other")
                : QStringLiteral(" ^ Opponent has voice chat on - turn on yours: START + SELECT, Voice chat");
    }
    // A line break in the name would end the command early.
    return text.simplified();
}

} // namespace kq
