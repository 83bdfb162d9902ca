// SPDX-License-Identifier: MIT
// Voice chat beside a match.
#pragma once

#include <QObject>
#include <QString>

namespace kq {

class VoiceSession : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void stop(const QString& /*reason*/) {}
    /// Releases the audio engine and its devices.
    virtual void deleteEngine() {}
};

} // namespace kq
