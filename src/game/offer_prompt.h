// SPDX-License-Identifier: MIT
// The match offer shown inside the game while the player practises in it ("prompt on ...").
#pragma once

#include <QString>

namespace kq {

struct OfferPromptFacts
{
    bool ranked = false;
    int ping = 0;
    QString opponentName;
    bool opponentWifi = false;
    bool opponentLinux = false;
    bool opponentVoice = false;
    bool ownVoice = false;
};

/// The prompt text; " | " and " ^ " start new lines in the game.
QString offerPromptText(const OfferPromptFacts& facts);

} // namespace kq
