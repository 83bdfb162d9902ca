// SPDX-License-Identifier: MIT
// Practice and offline versus sessions that run beside the parked game.
#pragma once

#include <QObject>

namespace kq {

class PracticeSession : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void stop() {}
};

class OfflineVersus : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void stop() {}
};

} // namespace kq
