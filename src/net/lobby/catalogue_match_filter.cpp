// SPDX-License-Identifier: MIT
#include "catalogue_match_filter.h"

namespace kq::msg {

// Any type not named here gets MatchScope::None and is applied whatever its match_id.
MatchScope matchScopeOf(QStringView type)
{
    if (type == u"confirm" || type == u"accepted" || type == u"go" || type == u"cancel" || type == u"relay" ||
        type == u"relay_off")
        return MatchScope::CurrentMatch;
    if (type == u"relay_peer")
        return MatchScope::RelaySession;
    if (type == u"voice_peer")
        return MatchScope::VoiceSession;
    if (type == u"spec_viewers")
        return MatchScope::Broadcast;
    return MatchScope::None;
}

bool isSameMatch(const QString& messageMatchId, const QString& heldMatchId)
{
    // A missing id in the message is rejected even when the held id is also empty, so scoped
    // messages are dropped whenever that match is not held.
    return !messageMatchId.isEmpty() && messageMatchId == heldMatchId;
}

bool isForHeldMatch(QStringView type, const QString& messageMatchId, const HeldMatches& held)
{
    switch (matchScopeOf(type)) {
    case MatchScope::None:
        return true;
    case MatchScope::CurrentMatch:
        return isSameMatch(messageMatchId, held.current);
    case MatchScope::RelaySession:
        return isSameMatch(messageMatchId, held.relaySession);
    case MatchScope::VoiceSession:
        return isSameMatch(messageMatchId, held.voiceSession);
    case MatchScope::Broadcast:
        return isSameMatch(messageMatchId, held.broadcast);
    }
    // Reached only for a value outside the enumerators; such a message is not applied.
    return false;
}

bool isForHeldMatch(const QJsonObject& message, const HeldMatches& held)
{
    // Uses readId for "match_id", the same reading the records use, so raw and parsed checks
    // agree.
    return isForHeldMatch(typeOf(message), readId(message, "match_id"), held);
}

} // namespace kq::msg
