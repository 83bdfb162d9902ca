// SPDX-License-Identifier: MIT
// Checks the release feed and installs updates of the launcher.
#pragma once

#include <QObject>

namespace kq {

class Updater : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void checkNow() {}
    virtual bool updateFound() const { return false; }
    virtual bool installing() const { return false; }
};

} // namespace kq
