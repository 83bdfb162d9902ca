// SPDX-License-Identifier: MIT
// Records the running online match into a replay file.
#pragma once

#include <QObject>

namespace kq {

class ReplayRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    /// Finishes and saves a replay being recorded.
    virtual void finishAndSave() {}
};

} // namespace kq
