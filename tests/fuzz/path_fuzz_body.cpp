// SPDX-License-Identifier: MIT
#include "path_fuzz_body.h"

#include "net/peer/path_datagram.h"

namespace kq::fuzz {

using namespace kq::peer;

// Parses the bytes, writes a datagram of the same kind from the parsed fields, parses that again,
// and compares the fields that kind carries.
bool feedPathDatagram(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PathDatagram d = parsePathDatagram(bytes);
    // A match id takes precedence over a probe id, both as the key written into pings and as the
    // id compared at the end.
    const char* key = d.match.isEmpty() ? "probe" : "match";
    const QString id = d.match.isEmpty() ? d.probe : d.match;
    QByteArray again;
    switch (d.kind) {
    case DatagramKind::Unknown:
        // Bytes the parser does not recognise have nothing to round-trip and pass.
        return true;
    case DatagramKind::Seen:
        // A "seen" datagram must carry a valid IPv4 address, or the check fails before anything is
        // written.
        if (!d.addr.isValid() || d.addr.address.protocol() != QAbstractSocket::IPv4Protocol)
            return false;
        again = seenDatagram(d.addr);
        break;
    case DatagramKind::Punch:
        again = punchDatagram(d.token, d.local);
        break;
    case DatagramKind::Hello:
        // Only roles 1 and 2 are accepted; any other parsed role fails.
        if (d.role != 1 && d.role != 2)
            return false;
        // Without a match id the hello is written as a probe hello, which carries none of the
        // wifi, voice and linuxGame fields.
        again = d.match.isEmpty() ? probeHelloDatagram(d.probe, d.role)
                                  : matchHelloDatagram(d.match, d.role, d.wifi, d.voice, d.linuxGame);
        break;
    case DatagramKind::PingRequest:
        again = pingRequestDatagram(key, id, d.ts);
        break;
    case DatagramKind::PingAnswer:
        again = pingAnswerDatagram(key, id, d.ts);
        break;
    }
    const PathDatagram back = parsePathDatagram(again);
    // Each kind writes only its own fields; those must come back unchanged.
    if (back.kind != d.kind)
        return false;
    if (d.kind == DatagramKind::Hello && back.role != d.role)
        return false;
    if ((d.kind == DatagramKind::PingRequest || d.kind == DatagramKind::PingAnswer) && back.ts != d.ts)
        return false;
    if (d.kind == DatagramKind::Punch && (back.token != d.token || back.local != d.local))
        return false;
    if (d.kind == DatagramKind::Seen && back.addr != d.addr)
        return false;
    // The identifier written is the match's when there is one, else the probe's.
    const QString backId = d.match.isEmpty() ? back.probe : back.match;
    // Seen and Punch datagrams carry no identifier, so only the other kinds compare it.
    return d.kind == DatagramKind::Seen || d.kind == DatagramKind::Punch || backId == id;
}

} // namespace kq::fuzz
