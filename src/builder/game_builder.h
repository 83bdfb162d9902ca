// SPDX-License-Identifier: MIT
// Builds the game from the player's copy with the shipped builder script.
#pragma once

#include <QObject>
#include <QString>

namespace kq {

class GameBuilder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void startBuild(const QString& /*sourcePath*/) {}
};

} // namespace kq
