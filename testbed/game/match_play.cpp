// SPDX-License-Identifier: MIT
#include "match_play.h"

#include "game/game_command.h"
#include "standin_game.h"
#include "watch_play.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>

namespace standin {

namespace {
// Hellos and repeated results go out every kHelloEveryMs / frameMs ticks. At 16 ms a frame that is
// every 6 ticks.
constexpr int kHelloEveryMs = 100;
constexpr int kPingEveryMs = 500;
constexpr int kStatsEveryFrames = 60;
// With delay 1 the window is 7 frames. If the opponent's newest frame is 10, this side may run up
// to frame 17.
constexpr int kAheadFrames = 6; ///< frames a side may run past the opponent's newest plus the delay
constexpr int kBindTries = 20;  ///< the launcher may have closed the port a moment ago
constexpr int kBindRetryMs = 50;
constexpr int kDefaultRoundMs = 4000;
// XORed into this side's checksums from desyncAtFrame on, so a scripted desync makes the two
// sides' checksums differ.
constexpr quint32 kDesyncFlip = 0x5a5a5a5aU;
// Multiplies connectMs while waiting for the opponent in game 2 and later.
constexpr qint64 kRematchWaitFactor = 4;

// A forced winner is valid only as "0", "1" or "2". 0 is a draw.
bool validWinner(const QString& w)
{
    return w == QLatin1String("0") || w == QLatin1String("1") || w == QLatin1String("2");
}
} // namespace

// The game is the QObject parent, so the match is destroyed with it. A precise timer keeps each
// tick close to frameMs. m_sinceStart is the clock that ping times are measured on.
MatchPlay::MatchPlay(StandinGame& game) : QObject(&game), m_game(game)
{
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(game.config().frameMs);
    connect(&m_tick, &QTimer::timeout, this, &MatchPlay::tick);
    m_sinceStart.start();
}

MatchPlay::~MatchPlay() = default;

void MatchPlay::start(const QString& line)
{
    const Config& config = m_game.config();
    const kq::GameCommand command = kq::GameCommand::parse(line);
    // A start with a non-empty watch= goes to the watch player and leaves any match alone. Without
    // a watch player it is dropped.
    if (!command.value(QStringLiteral("watch")).isEmpty()) {
        if (m_watch)
            m_watch->start(command);
        return;
    }
    if (running()) {
        m_game.log().write(QStringLiteral("start ignored: a match runs"));
        return;
    }
    // The previous match's results are cleared, and the state shows loading until the fight starts
    // or the start fails.
    m_game.status().set({{QStringLiteral("winner"), QString()},
                         {QStringLiteral("round"), QString()},
                         {QStringLiteral("lag"), QString()},
                         {QStringLiteral("slow"), QString()},
                         {QStringLiteral("disconnected"), QString()},
                         {QStringLiteral("state"), QStringLiteral("loading")}});
    m_phase = Phase::Over; // until the game connects, a park or hold ends the start

    // The startFail script replaces the real start: "exit" quits, "loading" stays loading for
    // good, and "error" fails after loadMs.
    if (config.startFail == QLatin1String("exit")) {
        m_game.log().write(QStringLiteral("the start fails: the game exits"));
        m_game.quit(config.exitCode);
        return;
    }
    if (config.startFail == QLatin1String("loading")) {
        m_game.log().write(QStringLiteral("the start fails: the game stays loading"));
        return;
    }
    if (config.startFail == QLatin1String("error")) {
        QTimer::singleShot(std::max(0, config.loadMs), this, [this] {
            // The error is shown only if nothing has ended or started a match in the meantime, so
            // a park during loading wins.
            if (m_phase == Phase::Over && m_game.status().state() == QLatin1String("loading"))
                failStart(m_game.config().startError);
        });
        return;
    }

    QString error;
    if (!MatchParams::parse(line, m_params, error)) {
        failStart(error);
        return;
    }
    m_game.log().write(QStringLiteral("match: player %1 on port %2 against %3:%4, seed %5, %6 rounds to win, "
                                      "%7 vs %8")
                           .arg(m_params.player)
                           .arg(m_params.port)
                           .arg(m_params.remoteAddress.toString())
                           .arg(m_params.remotePort)
                           .arg(m_params.seed)
                           .arg(m_params.rounds)
                           .arg(m_params.name1, m_params.name2));
    if (!m_params.specOut.isEmpty())
        m_game.log().write(QStringLiteral("spectator stream: %1").arg(m_params.specOut));
    m_stream.open(m_params.specOut);
    // A stream that cannot be opened is only logged. The match goes on without it.
    if (!m_params.specOut.isEmpty() && !m_stream.isOpen())
        m_game.log().write(QStringLiteral("the spectator stream cannot be written"));
    // A port still taken after every retry ends the start in an error state.
    if (!bindPort()) {
        failStart(QStringLiteral("the game port %1 is in use").arg(m_params.port));
        return;
    }
    // Match-wide peer state is reset only here, once per start. beginGame resets only per-game
    // state, so a hello for the next game that arrives before a rematch starts is kept.
    m_gameNo = 1;
    m_peerKnown = false;
    m_peerHelloGame = 0;
    m_peerHelloHeard = false;
    m_peerForce.clear();
    m_peerLen = 0;
    m_silent = false;
    beginGame();
}

bool MatchPlay::bindPort()
{
    // Each start makes a new socket. DontShareAddress refuses a port another socket holds. The
    // retries sleep on this thread, up to 20 × 50 ms, about one second.
    m_socket = std::make_unique<QUdpSocket>();
    for (int i = 0; i < kBindTries; ++i) {
        if (m_socket->bind(QHostAddress::AnyIPv4, m_params.port, QAbstractSocket::DontShareAddress)) {
            connect(m_socket.get(), &QUdpSocket::readyRead, this, &MatchPlay::onDatagrams);
            return true;
        }
        QThread::msleep(kBindRetryMs);
    }
    m_game.log().write(
        QStringLiteral("cannot bind the game port %1: %2").arg(m_params.port).arg(m_socket->errorString()));
    m_socket.reset();
    return false;
}

void MatchPlay::beginGame()
{
    // During a rematch the opponent's hello for this game may already have been stored, so both
    // heard flags are taken from it.
    m_heardPeer = m_peerHelloGame == m_gameNo;
    m_peerHeardUs = m_heardPeer && m_peerHelloHeard;
    m_frame = m_peerFrame = 0;
    m_round = 1;
    m_roundFrame = m_wins1 = m_wins2 = 0;
    m_winner = m_peerResult = -1;
    m_slow = m_lag = m_behind = 0;
    m_ticks = 0;
    m_phase = Phase::Connecting;
    m_sinceConnect.start();
    // The silence clock starts on the first game only. After that, every accepted datagram
    // restarts it.
    if (!m_sinceHeard.isValid())
        m_sinceHeard.start();
    m_tick.start();
    sendHello();
}

void MatchPlay::rematch(const QString& line)
{
    // A rematch is accepted only after an agreed result, in Result or Menu.
    if (m_phase != Phase::Result && m_phase != Phase::Menu) {
        m_game.log().write(QStringLiteral("rematch ignored: no result to play on from"));
        return;
    }
    const kq::GameCommand command = kq::GameCommand::parse(line);
    m_params.rank1 = command.value(QStringLiteral("rank1"));
    m_params.rank2 = command.value(QStringLiteral("rank2"));
    m_params.promo = command.value(QStringLiteral("promo"));
    // Game numbers tag every datagram, so once this is raised any frames still arriving for the
    // old game are ignored.
    ++m_gameNo;
    m_game.log().write(QStringLiteral("rematch: game %1 of the match, ranks %2 and %3")
                           .arg(m_gameNo)
                           .arg(m_params.rank1, m_params.rank2));
    // Unlike start, "disconnected" is not cleared here: a rematch needs the same opponent.
    m_game.status().set({{QStringLiteral("winner"), QString()},
                         {QStringLiteral("round"), QString()},
                         {QStringLiteral("lag"), QString()},
                         {QStringLiteral("slow"), QString()},
                         {QStringLiteral("state"), QStringLiteral("loading")}});
    beginGame();
}

void MatchPlay::stop()
{
    // Once idle and without a socket, a further stop does nothing.
    if (m_phase == Phase::Idle && !m_socket)
        return;
    // Two byes give the opponent two chances to receive one over UDP. A side scripted silent sends
    // neither.
    if (m_socket && !m_silent) {
        Datagram bye = makeDatagram(QStringLiteral("bye"), m_params.seed, m_gameNo);
        send(bye);
        send(bye);
    }
    m_stream.finish();
    m_tick.stop();
    m_socket.reset(); // the launcher binds the port again at once
    m_phase = Phase::Idle;
    m_game.status().set({{QStringLiteral("winner"), QString()},
                         {QStringLiteral("round"), QString()},
                         {QStringLiteral("lag"), QString()},
                         {QStringLiteral("slow"), QString()},
                         {QStringLiteral("disconnected"), QString()}});
    m_game.log().write(QStringLiteral("match over: the game port is free"));
}

void MatchPlay::tick()
{
    if (m_silent)
        return;
    ++m_ticks;
    const int frameMs = m_game.config().frameMs;
    // With frameMs 10 this is every 10th tick. With frameMs over 100 the divisor becomes 0 and is
    // raised to 1, so it fires every tick.
    const bool everyTenth = m_ticks % std::max(1, kHelloEveryMs / frameMs) == 0;
    // The silence timeout applies only after the opponent has been heard at least once, and only
    // in the phases of a running match.
    if (m_peerKnown && m_sinceHeard.elapsed() > m_game.config().peerTimeoutMs &&
        (m_phase == Phase::Connecting || m_phase == Phase::Fight || m_phase == Phase::Ending ||
         m_phase == Phase::Result || m_phase == Phase::Menu)) {
        opponentGone(QStringLiteral("nothing heard for %1 ms").arg(m_sinceHeard.elapsed()));
        return;
    }
    switch (m_phase) {
    case Phase::Connecting:
        // The fight starts only when each side knows the other has heard it, so both begin at
        // frame 0 of the same game.
        if (m_heardPeer && m_peerHeardUs) {
            startFight();
            return;
        }
        // A rematch waits longer: the opponent's launcher may send its "rematch" a little later,
        // and the opponent is known to be there (it keeps sending its result).
        if (m_sinceConnect.elapsed() > m_game.config().connectMs * (m_gameNo == 1 ? 1 : kRematchWaitFactor)) {
            // On the first game, with nobody ever heard, the start itself failed. Otherwise the
            // known opponent did not come back.
            if (m_gameNo == 1 && !m_peerKnown)
                failStart(QStringLiteral("no connection to the opponent"));
            else
                opponentGone(QStringLiteral("the opponent did not start game %1").arg(m_gameNo));
            return;
        }
        if (everyTenth)
            sendHello();
        return;
    case Phase::Fight:
    case Phase::Ending:
        fightTick();
        return;
    case Phase::Result:
    case Phase::Menu:
        // The result is repeated after the fight so an opponent that is still ending, or that lost
        // a datagram, can still compare.
        if (everyTenth) {
            Datagram result = makeDatagram(QStringLiteral("result"), m_params.seed, m_gameNo);
            result.fields.insert(QStringLiteral("w"), QString::number(m_winner));
            send(result);
        }
        return;
    case Phase::Idle:
    case Phase::Over:
        return;
    }
}

void MatchPlay::fightTick()
{
    const Config& config = m_game.config();
    if (m_phase == Phase::Fight) {
        const int window = std::max(m_params.delay, 1) + kAheadFrames;
        // Running more than the window ahead of the opponent stalls this side. Each stalled tick
        // counts in m_slow.
        if (m_frame < m_peerFrame + window) {
            ++m_frame;
            ++m_roundFrame;
            m_stream.frame(m_gameNo, m_frame, ownChecksum(m_frame), m_round, m_wins1, m_wins2);
            // The drop scripts fire once, at dropAtFrame. crash does not return.
            if (!config.drop.isEmpty() && m_frame == config.dropAtFrame) {
                if (config.drop == QLatin1String("crash")) {
                    m_game.log().write(QStringLiteral("drops out of the match: crashes"));
                    m_game.crash();
                }
                if (config.drop == QLatin1String("exit")) {
                    m_game.log().write(QStringLiteral("drops out of the match: exits without a goodbye"));
                    // Silence is set before exit so that no further datagram goes out while the
                    // event loop winds down.
                    m_silent = true;
                    QCoreApplication::exit(config.exitCode);
                    return;
                }
                if (config.drop == QLatin1String("silent")) {
                    m_game.log().write(QStringLiteral("drops out of the match: stops sending"));
                    m_silent = true;
                    return;
                }
            }
            if (m_roundFrame >= roundFrames())
                endOfRound();
        } else {
            ++m_slow;
        }
        // m_behind is how many frames this side is ahead of the opponent's newest. m_lag keeps the
        // largest value seen this game.
        m_behind = std::max(0, m_frame - m_peerFrame);
        m_lag = std::max(m_lag, m_behind);
    }
    if (m_phase != Phase::Fight && m_phase != Phase::Ending)
        return; // the round's end may have ended the game
    Datagram frame = makeDatagram(QStringLiteral("frame"), m_params.seed, m_gameNo);
    frame.fields.insert(QStringLiteral("f"), QString::number(m_frame));
    // The checksum goes out in hex, and onDatagram reads it back as base 16.
    frame.fields.insert(QStringLiteral("c"), QString::number(ownChecksum(m_frame), 16));
    send(frame);
    const int frameMs = config.frameMs;
    // The ping carries this side's clock in ms. The opponent echoes it in a pong, and the
    // difference becomes m_pingMs.
    if (m_ticks % std::max(1, kPingEveryMs / frameMs) == 0) {
        Datagram ping = makeDatagram(QStringLiteral("ping"), m_params.seed, m_gameNo);
        ping.fields.insert(QStringLiteral("t"), QString::number(m_sinceStart.elapsed()));
        send(ping);
    }
    if (m_phase == Phase::Ending && m_ticks % std::max(1, kHelloEveryMs / frameMs) == 0) {
        Datagram result = makeDatagram(QStringLiteral("result"), m_params.seed, m_gameNo);
        result.fields.insert(QStringLiteral("w"), QString::number(m_winner));
        send(result);
    }
    // Lag and slow counts are published every 60 ticks, not every frame.
    if (m_ticks % kStatsEveryFrames == 0)
        writeLag();
}

void MatchPlay::endOfRound()
{
    const int forced = effectiveWinner();
    // Without a forced winner, the round winner is computed from the seed, game number and round,
    // which both sides share.
    const int w = forced >= 0 ? forced : roundWinner(m_params.seed, m_gameNo, m_round);
    // A draw counts as a win for both. With rounds 3 and a 2-2 score, a draw makes it 3-3, both
    // sides reach 3, and the game's winner is 0.
    if (w == 0) {
        ++m_wins1;
        ++m_wins2;
    } else if (w == 1) {
        ++m_wins1;
    } else {
        ++m_wins2;
    }
    m_game.log().write(w == 0 ? QStringLiteral("round %1: a draw").arg(m_round)
                              : QStringLiteral("round %1: player %2 wins").arg(m_round).arg(w));
    m_game.status().set(QStringLiteral("round"), QStringLiteral("%1-%2").arg(m_wins1).arg(m_wins2));
    const bool p1 = m_wins1 >= m_params.rounds;
    const bool p2 = m_wins2 >= m_params.rounds;
    if (!p1 && !p2) {
        ++m_round;
        m_roundFrame = 0;
        return;
    }
    m_winner = p1 && p2 ? 0 : (p1 ? 1 : 2);
    m_phase = Phase::Ending;
    m_stream.mark(false, m_gameNo, m_params.seed);
    m_game.log().write(QStringLiteral("game %1 decided: winner %2; comparing with the opponent")
                           .arg(m_gameNo)
                           .arg(m_winner));
    // The result goes out at once, and fightTick repeats it during Ending until the opponent's
    // result arrives.
    Datagram result = makeDatagram(QStringLiteral("result"), m_params.seed, m_gameNo);
    result.fields.insert(QStringLiteral("w"), QString::number(m_winner));
    send(result);
    // The opponent may have finished first, so its result can already be waiting.
    if (m_peerResult >= 0)
        showResult();
}

void MatchPlay::showResult()
{
    writeLag();
    // Different winners on the two sides are treated as a desync at the current frame.
    if (m_peerResult != m_winner) {
        m_game.log().write(
            QStringLiteral("the opponent's result %1 differs from ours %2").arg(m_peerResult).arg(m_winner));
        desync(m_frame);
        return;
    }
    m_game.log().write(QStringLiteral("result agreed with the opponent: winner %1").arg(m_winner));
    m_game.status().set({{QStringLiteral("winner"), QString::number(m_winner)},
                         {QStringLiteral("state"), QStringLiteral("result")}});
    m_phase = Phase::Result;
    // The switch to the menu happens only if the same game is still showing its result, so a
    // rematch or a drop in between is not overwritten.
    const int game = m_gameNo;
    QTimer::singleShot(std::max(0, m_game.config().resultMs), this, [this, game] {
        if (m_phase == Phase::Result && m_gameNo == game) {
            m_phase = Phase::Menu;
            m_game.status().set(QStringLiteral("state"), QStringLiteral("menu"));
        }
    });
}

void MatchPlay::onDatagrams()
{
    // m_socket is checked on every pass because handling a datagram can fail the start and reset
    // the socket.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(1024);
        // A silent side still drains its datagrams but acts on none of them.
        if (m_silent)
            continue;
        // Only the opponent named by the start command is listened to.
        if (datagram.senderAddress().toIPv4Address() != m_params.remoteAddress.toIPv4Address() ||
            datagram.senderPort() != m_params.remotePort)
            continue;
        Datagram d;
        // The seed must match, so datagrams from another match with a different seed are dropped.
        if (!Datagram::decode(datagram.data(), d) || d.number("s") != static_cast<qint64>(m_params.seed))
            continue;
        m_peerKnown = true;
        m_sinceHeard.restart();
        onDatagram(d);
    }
}

void MatchPlay::onDatagram(const Datagram& d)
{
    const int game = static_cast<int>(d.number("g"));
    const bool playing = m_phase == Phase::Connecting || m_phase == Phase::Fight ||
                         m_phase == Phase::Ending || m_phase == Phase::Result || m_phase == Phase::Menu;
    // A bye outside a running match is ignored.
    if (d.kind == QLatin1String("bye")) {
        if (playing)
            opponentGone(QStringLiteral("the opponent said goodbye"));
        return;
    }
    // A ping is answered whatever its game number, echoing its t field unchanged.
    if (d.kind == QLatin1String("ping")) {
        Datagram pong = makeDatagram(QStringLiteral("pong"), m_params.seed, m_gameNo);
        pong.fields.insert(QStringLiteral("t"), d.field("t"));
        send(pong);
        return;
    }
    if (d.kind == QLatin1String("pong")) {
        const qint64 sent = d.number("t");
        if (sent >= 0)
            m_pingMs = static_cast<int>(std::max<qint64>(0, m_sinceStart.elapsed() - sent));
        return;
    }
    if (d.kind == QLatin1String("hello")) {
        // If the hello claims this side's role, the first game fails to start. In a rematch the
        // hello is ignored.
        if (d.number("role") == m_params.player) {
            if (m_phase == Phase::Connecting && m_gameNo == 1)
                failStart(QStringLiteral("the opponent plays the same side"));
            return;
        }
        // Only the hello for the newest game number is kept, so a late hello for an older game
        // cannot overwrite it.
        if (game >= m_peerHelloGame) {
            m_peerHelloGame = game;
            m_peerHelloHeard = d.number("heard") == 1;
            const QString force = d.field("force");
            m_peerForce = validWinner(force) ? force : QString();
            // A negative or missing len becomes 0, which roundFrames treats as unknown.
            m_peerLen = static_cast<int>(std::max<qint64>(0, d.number("len", 0)));
        }
        if (game == m_gameNo && m_phase == Phase::Connecting) {
            m_heardPeer = true;
            if (m_peerHelloHeard)
                m_peerHeardUs = true;
        }
        return;
    }
    // Frames, results and desync notices count only for the current game.
    if (game != m_gameNo)
        return;
    if (d.kind == QLatin1String("frame")) {
        const int f = static_cast<int>(d.number("f", 0));
        if (m_phase == Phase::Connecting && m_heardPeer)
            m_peerHeardUs = true; // it fights already, so it has heard us
        // max keeps datagrams that arrive out of order from moving the opponent's frame back.
        m_peerFrame = std::max(m_peerFrame, f);
        bool ok = false;
        const quint32 theirs = d.field("c").toUInt(&ok, 16);
        // The opponent's checksum is compared with this side's for the same frame f, and only once
        // the fight has started.
        if ((m_phase == Phase::Fight || m_phase == Phase::Ending) && f > 0 &&
            (!ok || theirs != ownChecksum(f)))
            desync(f);
        return;
    }
    if (d.kind == QLatin1String("result")) {
        // The result is stored while this side still fights, and endOfRound shows it once this
        // side has decided too.
        m_peerResult = static_cast<int>(d.number("w"));
        if (m_phase == Phase::Ending)
            showResult();
        return;
    }
    if (d.kind == QLatin1String("desync") && (m_phase == Phase::Fight || m_phase == Phase::Ending)) {
        m_game.log().write(QStringLiteral("the opponent saw a desync"));
        desync(static_cast<int>(d.number("f", m_frame)));
    }
}

void MatchPlay::send(Datagram d)
{
    if (!m_socket || m_silent)
        return;
    m_socket->writeDatagram(d.encode(), m_params.remoteAddress, m_params.remotePort);
}

void MatchPlay::sendHello()
{
    Datagram hello = makeDatagram(QStringLiteral("hello"), m_params.seed, m_gameNo);
    hello.fields.insert(QStringLiteral("role"), QString::number(m_params.player));
    hello.fields.insert(QStringLiteral("heard"), m_heardPeer ? QStringLiteral("1") : QStringLiteral("0"));
    const QString force = ownForcedWinner();
    // "-" stands for no forced winner, and validWinner rejects it on the receiving side.
    hello.fields.insert(QStringLiteral("force"), validWinner(force) ? force : QStringLiteral("-"));
    // This side's round length goes in the hello so that player 2 can adopt player 1's length.
    hello.fields.insert(QStringLiteral("len"), QString::number(ownRoundFrames()));
    send(hello);
}

void MatchPlay::startFight()
{
    m_phase = Phase::Fight;
    m_stream.mark(true, m_gameNo, m_params.seed);
    m_game.log().write(QStringLiteral("fight: game %1, %2 frames a round, %3 rounds to win")
                           .arg(m_gameNo)
                           .arg(roundFrames())
                           .arg(m_params.rounds));
    m_game.status().set({{QStringLiteral("round"), QStringLiteral("0-0")},
                         {QStringLiteral("state"), QStringLiteral("fight")}});
}

// The reason follows "error " in the state, so a reader can tell the failure apart from other
// states.
void MatchPlay::failStart(const QString& reason)
{
    m_game.log().write(QStringLiteral("the start failed: %1").arg(reason));
    m_tick.stop();
    m_socket.reset();
    m_phase = Phase::Over;
    m_game.status().set(QStringLiteral("state"), QStringLiteral("error ") + reason);
}

void MatchPlay::opponentGone(const QString& why)
{
    m_game.log().write(QStringLiteral("the opponent is gone: %1").arg(why));
    // After an agreed result only the disconnected flag is set. An undecided game is also marked
    // ended in the stream and goes back to the menu.
    const bool decided = m_phase == Phase::Result || m_phase == Phase::Menu;
    m_phase = Phase::Over;
    m_tick.stop();
    if (!decided) {
        m_stream.mark(false, m_gameNo, m_params.seed);
        writeLag();
    }
    if (decided)
        m_game.status().set(QStringLiteral("disconnected"), QStringLiteral("1"));
    else
        m_game.status().set({{QStringLiteral("disconnected"), QStringLiteral("1")},
                             {QStringLiteral("state"), QStringLiteral("menu")}});
}

void MatchPlay::desync(int frame)
{
    m_game.log().write(
        QStringLiteral("desync at frame %1 of game %2: the checksums differ").arg(frame).arg(m_gameNo));
    Datagram notice = makeDatagram(QStringLiteral("desync"), m_params.seed, m_gameNo);
    notice.fields.insert(QStringLiteral("f"), QString::number(frame));
    send(notice);
    m_phase = Phase::Over;
    m_tick.stop();
    m_stream.mark(false, m_gameNo, m_params.seed);
    writeLag();
    m_game.status().set({{QStringLiteral("disconnected"), QStringLiteral("1")},
                         {QStringLiteral("state"), QStringLiteral("desync")}});
}

void MatchPlay::writeLag()
{
    m_game.status().set(
        {{QStringLiteral("lag"), QStringLiteral("%1 %2 %3").arg(m_lag).arg(m_behind).arg(m_pingMs)},
         {QStringLiteral("slow"), QString::number(m_slow)}});
}

quint32 MatchPlay::ownChecksum(int frame) const
{
    quint32 c = frameChecksum(m_params.seed, m_gameNo, frame);
    const int from = m_game.config().desyncAtFrame;
    // With desyncAtFrame 100, frames 0 to 99 match the opponent and every frame from 100 on
    // differs. A negative value never flips.
    if (from >= 0 && frame >= from)
        c ^= kDesyncFlip;
    return c;
}

int MatchPlay::effectiveWinner() const
{
    // The player 1 side's choice counts, else the player 2 side's, so a switch on either
    // game gives both the same result.
    const QString own = validWinner(ownForcedWinner()) ? ownForcedWinner() : QString();
    // If this side is player 2, the opponent forced "1" and this side forced nothing, the result
    // is 1. When both sides force a winner, player 1's choice wins.
    const QString& first = m_params.player == 1 ? own : m_peerForce;
    const QString& second = m_params.player == 1 ? m_peerForce : own;
    const QString& chosen = first.isEmpty() ? second : first;
    return chosen.isEmpty() ? -1 : chosen.toInt();
}

QString MatchPlay::ownForcedWinner() const
{
    const QStringList& winners = m_game.config().winners;
    // winners holds one entry per game number. For game 3 with only two entries, the single winner
    // setting applies.
    if (m_gameNo >= 1 && m_gameNo <= winners.size())
        return winners.at(m_gameNo - 1);
    return m_game.config().winner;
}

int MatchPlay::ownRoundFrames() const
{
    const Config& config = m_game.config();
    // The order is config.roundMs, then the start command's time=, then 4000 ms. At 60 frames a
    // second, 4000 ms gives 240 frames, whatever frameMs is.
    double ms = kDefaultRoundMs;
    if (config.roundMs > 0)
        ms = config.roundMs;
    else if (m_params.roundSeconds > 0)
        ms = m_params.roundSeconds * 1000.0;
    return std::max(1, static_cast<int>(std::lround(ms * 60.0 / 1000.0)));
}

int MatchPlay::roundFrames() const
{
    // Both sides play the player 1 side's round length.
    if (m_params.player == 2 && m_peerLen > 0)
        return m_peerLen;
    return ownRoundFrames();
}

void registerMatchCommands(StandinGame& game)
{
    // MatchPlay has the game as its QObject parent, so it needs no other owner. The start and
    // rematch handlers reach it through this pointer.
    auto* play = new MatchPlay(game);
    auto* watch = new WatchPlay(game);
    play->setWatchPlayer(watch);
    game.addStopHook([watch] { watch->stop(); });
    game.registerCommand(QStringLiteral("start"),
                         [play](const kq::GameCommand&, const QString& line) { play->start(line); });
    game.registerCommand(QStringLiteral("rematch"),
                         [play](const kq::GameCommand&, const QString& line) { play->rematch(line); });
    game.addStopHook([play] { play->stop(); });
}

} // namespace standin
