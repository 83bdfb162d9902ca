// SPDX-License-Identifier: MIT
#include "messages_spectate.h"

namespace kq::msg {

QJsonObject Watch::toJson() const
{
    // The type is added after the match record's fields, so Watch::parse can read the record back
    // from the same flat object.
    QJsonObject o = match.toJson();
    put(o, "t", QLatin1String(kType));
    return o;
}

SpecData SpecData::parse(const QJsonObject& o)
{
    // Data is Base64 capped at limits::kSpectatorChunk. "from" is the index of its first frame
    // record.
    return {readId(o, "match_id"), readCount(o, "from"), readBase64(o, "data", limits::kSpectatorChunk)};
}

QJsonObject SpecData::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "match_id", matchId);
    put(o, "from", from);
    put(o, "data", data);
    return o;
}

VoiceSpec VoiceSpec::parse(const QJsonObject& o)
{
    // One Base64 voice packet, capped at limits::kVoicePacket.
    return {readId(o, "match_id"), readBase64(o, "data", limits::kVoicePacket)};
}

QJsonObject VoiceSpec::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "match_id", matchId);
    put(o, "data", data);
    return o;
}

QJsonObject SpecViewers::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "match_id", matchId);
    put(o, "n", n);
    return o;
}

} // namespace kq::msg
