// SPDX-License-Identifier: MIT
// Forwards the game's UDP port on the player's router.
#pragma once

#include <QObject>

namespace kq {

class UpnpMapper : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    /// Starts mapping the port in the background (instance 1 only, never with "KQ_NO_UPNP").
    virtual void start(int /*instance*/, int /*port*/) {}
    /// Joins or detaches the worker and removes a mapping in place.
    virtual void finish() {}
};

} // namespace kq
