// SPDX-License-Identifier: MIT
#include "match_params.h"

#include "game/game_command.h"

#include <QByteArray>
#include <QRegularExpression>

namespace standin {

namespace {
// out is written only for a number in range, so a missing or bad optional key keeps the default
// from MatchParams.
bool readInt(const kq::GameCommand& c, const char* key, int& out, int low, int high)
{
    bool ok = false;
    const int value = c.value(QLatin1String(key)).toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

/// The spectator output when it was written without quotes: the rest of the line.
QString unquotedTail(const QString& line)
{
    // The lookahead leaves a quoted value to GameCommand. An unquoted one is captured to the end
    // of the line, blanks included: "specout=C:/My Games/x" gives "C:/My Games/x". The key must
    // start the line or follow whitespace.
    static const QRegularExpression word(QStringLiteral("(^|\\s)specout=(?!\")(.*)$"));
    const QRegularExpressionMatch m = word.match(line.trimmed());
    return m.hasMatch() ? m.captured(2).trimmed() : QString();
}
} // namespace

// Parsing fills a local copy, and out is assigned only at the end, so a failed parse leaves out
// unchanged.
bool MatchParams::parse(const QString& line, MatchParams& out, QString& error)
{
    const kq::GameCommand c = kq::GameCommand::parse(line);
    MatchParams p;
    // Only player, port and remote can fail the parse. Every later key is optional.
    if (!readInt(c, "player", p.player, 1, 2)) {
        error = QStringLiteral("bad start command: player");
        return false;
    }
    int port = 0;
    if (!readInt(c, "port", port, 1, 65535)) {
        error = QStringLiteral("bad start command: port");
        return false;
    }
    p.port = static_cast<quint16>(port);
    const QString remote = c.value(QStringLiteral("remote"));
    const qsizetype colon = remote.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int remotePort = colon < 0 ? 0 : remote.mid(colon + 1).toInt(&portOk);
    p.remoteAddress = QHostAddress(colon < 0 ? QString() : remote.left(colon));
    if (colon < 0 || !portOk || remotePort < 1 || remotePort > 65535 ||
        p.remoteAddress.protocol() != QAbstractSocket::IPv4Protocol) {
        error = QStringLiteral("bad start command: remote");
        return false;
    }
    p.remotePort = static_cast<quint16>(remotePort);
    // The optional keys ignore readInt's result, so an out-of-range value such as delay=99 keeps
    // the default.
    readInt(c, "delay", p.delay, 0, 60);
    bool seedOk = false;
    const qlonglong seed = c.value(QStringLiteral("seed")).toLongLong(&seedOk);
    // The seed is read as a 64-bit number and converted, which keeps its low 32 bits. A missing or
    // non-numeric seed gives 0.
    p.seed = seedOk ? static_cast<quint32>(seed) : 0;
    readInt(c, "char1", p.char1, 0, 1000);
    readInt(c, "char2", p.char2, 0, 1000);
    readInt(c, "rounds", p.rounds, 1, 99);
    p.name1 = decodeName(c.value(QStringLiteral("name1")));
    p.name2 = decodeName(c.value(QStringLiteral("name2")));
    p.rank1 = c.value(QStringLiteral("rank1"));
    p.rank2 = c.value(QStringLiteral("rank2"));
    p.tag1 = c.value(QStringLiteral("tag1"));
    p.tag2 = c.value(QStringLiteral("tag2"));
    readInt(c, "stage", p.stage, -1, 1000);
    p.health = c.value(QStringLiteral("health"));
    p.mode = c.value(QStringLiteral("mode"));
    readInt(c, "team", p.team, 0, 8);
    p.custom1 = c.value(QStringLiteral("custom1"));
    p.custom2 = c.value(QStringLiteral("custom2"));
    bool timeOk = false;
    const double seconds = c.value(QStringLiteral("time")).toDouble(&timeOk);
    // A missing, non-numeric, zero or negative time gives 0, meaning the round length comes from
    // elsewhere.
    p.roundSeconds = timeOk && seconds > 0 ? seconds : 0;
    p.promo = c.value(QStringLiteral("promo"));
    p.input = c.value(QStringLiteral("input"));
    p.keys = c.value(QStringLiteral("keys"));
    p.specOut = c.value(QStringLiteral("specout"));
    // An unquoted tail replaces the value GameCommand read, because that value may stop at the
    // first blank.
    const QString tail = unquotedTail(line);
    if (!tail.isEmpty())
        p.specOut = tail;
    out = p;
    return true;
}

QString decodeName(const QString& hex)
{
    // Two hex digits make one Latin-1 byte, so "4b" decodes to "K".
    return QString::fromLatin1(QByteArray::fromHex(hex.toLatin1()));
}

} // namespace standin
