// SPDX-License-Identifier: MIT
#include "watch_play.h"

#include "match_wire.h"
#include "standin_game.h"

#include <QFile>
#include <QtEndian>

namespace standin {

namespace {
// Record sizes of the frame and hash files written by the spectator stream.
constexpr int kFrameBytes = 28;
constexpr int kHashBytes = 16;
// A file above this size reads as empty; an empty frame file ends the playback at its first tick
// with "frames ended without an end record".
constexpr qint64 kMaxWatchFile = 256LL * 1024 * 1024;

// A missing, unreadable or oversized file gives an empty array, never an error.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxWatchFile)
        return {};
    return f.readAll();
}
} // namespace

// Parented to the game object, so it is deleted with it; the tick interval is read once here from
// the configured frame time.
WatchPlay::WatchPlay(StandinGame& game) : QObject(&game), m_game(game)
{
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(game.config().frameMs);
    connect(&m_tick, &QTimer::timeout, this, &WatchPlay::tick);
}

void WatchPlay::start(const kq::GameCommand& command)
{
    const Config& config = m_game.config();
    const QString path = command.value(QStringLiteral("watch"));
    m_game.log().write(QStringLiteral("watch start: %1 (replay %2, side %3, join %4)")
                           .arg(path, command.value(QStringLiteral("replay")), command.value(QStringLiteral("replayside")),
                                command.value(QStringLiteral("replayjoin"))));
    // With watch set to ignore, the start is logged and dropped, and the game stays at its hold.
    if (config.watch == QLatin1String("ignore")) {
        m_game.log().write(QStringLiteral("watch start ignored"));
        return;
    }
    // A second start while a replay runs, or a start away from the hold, is refused rather than
    // restarting the playback.
    if (m_running || !m_game.atHold()) {
        m_game.log().write(QStringLiteral("watch start ignored: the game is not at its hold"));
        return;
    }
    m_frames = readAll(path);
    m_hashes = readAll(path + QStringLiteral(".hash"));
    // toUInt gives 0 for a missing or non-numeric seed, so every checksum is then compared against
    // seed 0.
    m_seed = command.value(QStringLiteral("seed")).toUInt();
    m_next = 0;
    m_differs = false;
    m_running = true;
    // Both lines go out in one write, so the launcher sees "replay loading" and "state loading"
    // together.
    m_game.status().set({{QStringLiteral("replay"), QStringLiteral("loading")},
                         {QStringLiteral("state"), QStringLiteral("loading")}});
    // A stop() during the load delay clears m_running, and the guard then keeps the stopped replay
    // from starting to tick; std::max turns a negative load time into an immediate call.
    QTimer::singleShot(std::max(0, config.loadMs / 2), this, [this] {
        if (!m_running)
            return;
        m_game.status().set({{QStringLiteral("replay"), QStringLiteral("playing")},
                             {QStringLiteral("state"), QStringLiteral("fight")}});
        m_tick.start();
        if (m_game.config().watch == QLatin1String("quit")) {
            // In quit mode the viewer ends the replay after watchQuitMs unless it already ended;
            // unlike finish(), this path leaves the game at "state menu" and does not call
            // reachHold().
            QTimer::singleShot(m_game.config().watchQuitMs, this, [this] {
                if (!m_running)
                    return;
                m_game.log().write(QStringLiteral("replay: the viewer ends it"));
                m_tick.stop();
                m_running = false;
                m_game.status().set({{QStringLiteral("replay"), QStringLiteral("quit")},
                                     {QStringLiteral("state"), QStringLiteral("menu")}});
            });
        }
    });
}

// Only the first mismatch is reported, by its frame number; later ones are silent and the playback
// goes on.
void WatchPlay::differs(quint32 frame)
{
    if (m_differs)
        return;
    m_differs = true;
    m_game.log().write(QStringLiteral("replay: frame %1 differs from the recording").arg(frame));
    m_game.status().set(QStringLiteral("replay"), QStringLiteral("frame %1 differs").arg(frame));
}

void WatchPlay::tick()
{
    // Plays up to watchFramesPerTick records per tick; with zero or less no record is played, but
    // the hash check below still runs.
    const int perTick = m_game.config().watchFramesPerTick;
    for (int i = 0; i < perTick; ++i) {
        // Only whole records count: with 100 bytes, records 0 to 2 fit (3 × 28 = 84), and record 3
        // would need 112 bytes, so the playback ends there.
        if ((m_next + 1) * kFrameBytes > m_frames.size()) {
            m_game.log().write(QStringLiteral("replay: the frames ended without an end record"));
            finish();
            return;
        }
        const char* r = m_frames.constData() + m_next * kFrameBytes;
        const quint32 index = qFromLittleEndian<quint32>(r);
        // The end record's index field is all ones; m_next then equals the number of frames
        // played.
        if (index == 0xFFFFFFFFU) {
            m_game.log().write(QStringLiteral("replay: played %1 frames to the end%2")
                                   .arg(m_next)
                                   .arg(m_differs ? QStringLiteral(", it differed") : QString()));
            finish();
            return;
        }
        const int gameNo = int(qFromLittleEndian<quint32>(r + 4));
        const quint32 checksum = qFromLittleEndian<quint32>(r + 8);
        const int gameFrame = int(qFromLittleEndian<quint32>(r + 12));
        // The recorded checksum is recomputed from the seed, game number and game frame; a
        // mismatch is reported under the record's own index.
        if (checksum != frameChecksum(m_seed, gameNo, gameFrame))
            differs(index);
        ++m_next;
    }
    // The state hashes up to the frames played.
    for (qsizetype at = 0; at + kHashBytes <= m_hashes.size(); at += kHashBytes) {
        const char* h = m_hashes.constData() + at;
        // Every tick scans the whole hash file again; because differs() reports only once,
        // repeated matches cost nothing beyond the scan.
        const quint32 frame = qFromLittleEndian<quint32>(h);
        // Hash records name recording indices, so the first record's index is subtracted to find
        // the record offset; e.g. with first 0 and hash frame 60, the hash is checked once m_next
        // reaches 61.
        const quint32 first = m_frames.size() >= kFrameBytes ? qFromLittleEndian<quint32>(m_frames.constData()) : 0;
        // The test frame < first comes first, so the unsigned subtraction cannot wrap; hashes of
        // frames not yet played are skipped until a later tick.
        if (frame < first || qsizetype(frame - first) >= m_next)
            continue;
        const char* r = m_frames.constData() + qsizetype(frame - first) * kFrameBytes;
        if (qFromLittleEndian<quint32>(h + 4) != qFromLittleEndian<quint32>(r + 8))
            differs(frame);
    }
}

void WatchPlay::finish()
{
    m_tick.stop();
    m_running = false;
    // A clean playback drops the replay line, and a differing one keeps "frame N differs" visible
    // after the game is back at its hold.
    if (!m_differs)
        m_game.status().remove(QStringLiteral("replay"));
    m_game.reachHold();
}

// Stopping from outside removes the replay line even after a mismatch and, unlike finish(), leaves
// the game where it is.
void WatchPlay::stop()
{
    if (!m_running)
        return;
    m_tick.stop();
    m_running = false;
    m_game.status().remove(QStringLiteral("replay"));
}

} // namespace standin
