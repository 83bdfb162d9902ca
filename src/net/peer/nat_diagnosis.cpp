// SPDX-License-Identifier: MIT
#include "nat_diagnosis.h"

#include <QHostAddress>

namespace kq::peer {

// Anything that does not parse as IPv4, IPv6 text included, counts as private, so in natDiagnosis
// such a router address always makes doubleNat true.
bool isPrivateOrCgnat(const QString& text)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return true;
    const quint32 v = address.toIPv4Address();
    auto within = [v](quint32 net, int bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); };
    return v == 0 || within(0x0A000000u, 8) || within(0xAC100000u, 12) || within(0xC0A80000u, 16) ||
           within(0x64400000u, 10);
}

// The checks run in a fixed order and the first that holds picks the sentence, so a punch the
// server never saw outranks everything, and the router facts only count once this side's port is
// known to have changed.
QString natDiagnosis(const NatFacts& f)
{
    // False while the server never saw this side's punch (-1); that case has already returned by
    // the time mineChanged is read.
    const bool mineChanged = f.myPublicPort >= 0 && f.myPublicPort != f.gamePort;
    // Example: the opponent's LAN port 7701 leaving their router as 40000 makes theirsChanged
    // true; an unknown local port (-1 or 0) or a missing "peer" keeps it false.
    const bool theirsChanged =
        f.peerInfoReceived && f.peerPublicPort >= 0 && f.peerLocalPort > 0 && f.peerPublicPort != f.peerLocalPort;
    // Holds when the router's own external address is private or CGNAT, or differs from the public
    // address the server saw, so another translation sits between this router and the internet.
    const bool doubleNat = f.router.attemptFinished && !f.router.externalIp.isEmpty() &&
                           (isPrivateOrCgnat(f.router.externalIp) ||
                            (!f.myPublicIp.isEmpty() && f.router.externalIp != f.myPublicIp));
    // Built up front but appended only to the last sentence, where this side alone changes the
    // port.
    const QString upnpHint = f.router.attemptFinished && !f.router.portForwarded
                                 ? QStringLiteral(" Turning on UPnP in your router lets the launcher open the game's "
                                                  "port by itself.")
                                 : QString();

    if (f.myPublicPort < 0)
        return QStringLiteral("Your PC or router blocks the game's UDP traffic (not even the server got it): allow "
                              "\"Torvak Dudaze Dezava\" in the firewall / antivirus for public AND private networks.");
    if (!f.peerInfoReceived)
        return QStringLiteral("The opponent's PC or router blocks the game's UDP traffic (the server never got it) "
                              "– their firewall / antivirus. Your connection is fine.");
    if (!mineChanged && theirsChanged)
        return QStringLiteral("The opponent's router changes the game's port (strict NAT: mobile internet, CGNAT or "
                              "two routers) – that is why the direct connection failed. Your connection looks fine.");
    if (!mineChanged)
        return QStringLiteral("Both connections look normal, but the packets did not get through – most likely a "
                              "firewall or router on one side blocks incoming UDP (allow the launcher on public AND "
                              "private networks).");
    if (doubleNat)
        return QStringLiteral("Your internet provider (CGNAT) or a second router in front of yours changes the "
                              "game's port – no setting on your PC or router helps. Ask your provider for a public IP "
                              "address (or set the first router to bridge mode).");
    if (theirsChanged)
        return QStringLiteral("Both of your routers change the game's port (strict NAT: mobile internet, CGNAT or "
                              "two routers) – a direct connection between you two does not work. Not a firewall "
                              "setting.");
    return QStringLiteral("Your router changes the game's port (strict NAT: mobile internet, CGNAT or two routers) – "
                          "that is why the direct connection failed, not the firewall. The opponent's connection "
                          "looks fine.") +
           upnpHint;
}

} // namespace kq::peer
