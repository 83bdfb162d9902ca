// SPDX-License-Identifier: MIT
// The stand-in game's fight distance block for proximity voice, published on a script:
//   KQ_STANDIN_FIGHT_DIST="0:1000,1500:2400,3000:freeze,4000:run,5000:magic"
// Each step is "milliseconds after the start:what". What: a distance in game units (a fight runs
// at that distance), "nofight", "fight", "freeze" (the frame counter stops), "run" (it moves
// again), "magic" (wrong magic bytes), "rightmagic", "torn" (the change counter stays odd, as
// if the game died while writing), "nan" (a distance that is not a number).
// KQ_STANDIN_FIGHT_FRAME_MS sets how often the frame counter advances (default 16 ms).
#pragma once

#include "platform/shared_block.h"
#include "standin_log.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace standin {

class FightDistanceScript : public QObject
{
    Q_OBJECT
public:
    FightDistanceScript(const QString& script, int frameMs, const GameLog& log, QObject* parent = nullptr);
    ~FightDistanceScript() override;
    /// Creates the block for this process and schedules the steps. False when it cannot be made.
    bool start();

private:
    void apply(const QString& action);

    QString m_script;
    int m_frameMs;
    const GameLog& m_log;
    kq::platform::SharedBlock m_block;
    QTimer m_frames;
    bool m_fight = false;
    float m_distance = 0;
};

/// Starts the script when KQ_STANDIN_FIGHT_DIST is set; null otherwise.
std::unique_ptr<FightDistanceScript> startFightDistanceScript(const GameLog& log, QObject* parent = nullptr);

} // namespace standin
