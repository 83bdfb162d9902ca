// SPDX-License-Identifier: MIT
#include "fight_distance_script.h"

#include "voice/fight_distance.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <limits>

namespace standin {

// A frame interval below 1 ms is raised to 1, so the frame timer never runs at a zero interval.
FightDistanceScript::FightDistanceScript(const QString& script, int frameMs, const GameLog& log, QObject* parent)
    : QObject(parent), m_script(script), m_frameMs(std::max(1, frameMs)), m_log(log)
{
}

FightDistanceScript::~FightDistanceScript() = default;

bool FightDistanceScript::start()
{
    const QString name = kq::voice::fightDistBlockName(QCoreApplication::applicationPid());
    if (!m_block.create(name.toStdString(), kq::voice::kFightDistBytes)) {
        m_log.write(QStringLiteral("fight distance: cannot create %1").arg(name));
        return false;
    }
    // The block is initialised before the frame timer and the steps start, so every later write
    // lands on an initialised block.
    kq::voice::FightDistWriter(m_block.writableData()).initialise();
    m_log.write(QStringLiteral("fight distance: publishing %1").arg(name));
    // Each timeout advances the frame counter. "freeze" stops this timer and "run" starts it
    // again.
    connect(&m_frames, &QTimer::timeout, this, [this] { kq::voice::FightDistWriter(m_block.writableData()).advanceFrame(); });
    m_frames.start(m_frameMs);
    // Step times count from this call, and a bad step is logged and skipped while the rest still
    // run. Example: "1500:2400" calls apply("2400") 1500 ms later.
    for (const QString& step : m_script.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        bool ok = false;
        const int at = step.left(colon).trimmed().toInt(&ok);
        // A step without a colon is rejected even when its text alone reads as a number.
        if (colon < 0 || !ok || at < 0) {
            m_log.write(QStringLiteral("fight distance: bad step \"%1\"").arg(step));
            continue;
        }
        const QString action = step.mid(colon + 1).trimmed();
        QTimer::singleShot(at, this, [this, action] { apply(action); });
    }
    return true;
}

void FightDistanceScript::apply(const QString& action)
{
    kq::voice::FightDistWriter writer(m_block.writableData());
    m_log.write(QStringLiteral("fight distance: %1").arg(action));
    bool ok = false;
    // A number is tried first, so "2400" starts a fight at distance 2400. The word steps are
    // checked only when the text is not a number.
    const float distance = action.toFloat(&ok);
    if (ok) {
        m_fight = true;
        m_distance = distance;
    } else if (action == QLatin1String("nofight")) {
        m_fight = false;
    } else if (action == QLatin1String("fight")) {
        m_fight = true;
    } else if (action == QLatin1String("freeze")) {
        m_frames.stop();
        return;
    } else if (action == QLatin1String("run")) {
        m_frames.start(m_frameMs);
        return;
    } else if (action == QLatin1String("magic") || action == QLatin1String("rightmagic")) {
        writer.setMagic(action == QLatin1String("rightmagic"));
        return;
    } else if (action == QLatin1String("torn")) {
        writer.beginWriteAndStop();
        return;
    } else if (action == QLatin1String("nan")) {
        m_fight = true;
        m_distance = std::numeric_limits<float>::quiet_NaN();
    } else {
        m_log.write(QStringLiteral("fight distance: unknown step \"%1\"").arg(action));
        return;
    }
    // The flag and distance are kept in members, so "fight" after "nofight" republishes the last
    // distance.
    writer.publish(m_fight, m_distance);
}

std::unique_ptr<FightDistanceScript> startFightDistanceScript(const GameLog& log, QObject* parent)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("KQ_STANDIN_FIGHT_DIST")))
        return nullptr;
    bool ok = false;
    // A missing or non-numeric interval falls back to 16 ms. A number of zero or less is raised to
    // 1 by the constructor.
    int frameMs = env.value(QStringLiteral("KQ_STANDIN_FIGHT_FRAME_MS")).toInt(&ok);
    if (!ok)
        frameMs = 16;
    auto script = std::make_unique<FightDistanceScript>(env.value(QStringLiteral("KQ_STANDIN_FIGHT_DIST")), frameMs, log, parent);
    // When the block cannot be created the caller gets null, the same as when no script is set.
    if (!script->start())
        return nullptr;
    return script;
}

} // namespace standin
