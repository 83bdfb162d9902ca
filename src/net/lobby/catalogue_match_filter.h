// SPDX-License-Identifier: MIT
// Which match a play message is for. Offers, cancellations and relay grants of a match the
// launcher has already left (or never had) arrive late all the time; they are dropped unless
// their "match_id" names the match the launcher holds for that purpose.
#pragma once

#include "messages_common.h"

#include <QJsonObject>
#include <QString>

namespace kq::msg {

enum class MatchScope {
    None,         ///< applied whatever its match
    CurrentMatch, ///< "confirm", "accepted", "go", "cancel", "relay", "relay_off"
    RelaySession, ///< "relay_peer": the match of the running relay session
    VoiceSession, ///< "voice_peer": the match of the voice session
    Broadcast,    ///< "spec_viewers": the match being broadcast to watchers
};

MatchScope matchScopeOf(QStringView type);

/// The matches the launcher holds, each empty when there is none.
struct HeldMatches
{
    QString current;      ///< "match_id" of currentMatch
    QString relaySession; ///< the match of the running relay session
    QString voiceSession; ///< the match of the voice session
    QString broadcast;    ///< the match this launcher broadcasts to watchers
};

/// Both ids present and equal: a missing id never matches, not even "no match held".
bool isSameMatch(const QString& messageMatchId, const QString& heldMatchId);

/// Whether a message of this type and match may be applied.
bool isForHeldMatch(QStringView type, const QString& messageMatchId, const HeldMatches& held);

/// The same for a raw message ("t" and "match_id" read as the records read them).
bool isForHeldMatch(const QJsonObject& message, const HeldMatches& held);

/// The same for a parsed record that carries a match.
template <MessageRecord R>
requires requires(const R& r)
{
    r.matchId;
}
bool isForHeldMatch(const R& record, const HeldMatches& held)
{
    return isForHeldMatch(QString::fromLatin1(R::kType), record.matchId, held);
}

} // namespace kq::msg
