// SPDX-License-Identifier: MIT
// Why a direct path did not open, told from what the path learned: whether the server heard
// either side, and whether either router changed the game's port on the way out.
#pragma once

#include <QString>

namespace kq::peer {

/// What the router mapping attempt (UPnP) found; all false until that attempt exists.
struct RouterFacts
{
    bool attemptFinished = false;
    bool portForwarded = false;
    QString externalIp; ///< the router's external address, empty when unknown
};

struct NatFacts
{
    int gamePort = 0;
    int myPublicPort = -1;      ///< as the server saw this side's punch; -1 never seen
    QString myPublicIp;         ///< likewise
    bool peerInfoReceived = false;
    int peerPublicPort = -1;
    int peerLocalPort = -1;
    RouterFacts router;
};

/// True when the text is not a valid IPv4 address, is 0.0.0.0, or lies in 10.0.0.0/8,
/// 172.16.0.0/12, 192.168.0.0/16 or 100.64.0.0/10.
bool isPrivateOrCgnat(const QString& text);

QString natDiagnosis(const NatFacts& facts);

} // namespace kq::peer
