// SPDX-License-Identifier: MIT
#include "replay_watch.h"

#include <QJsonValue>
#include <QSet>
#include <cmath>
#include <limits>

namespace kq {

namespace {
constexpr int kMaxParamsLength = 4096;

bool plainValue(const QString& value)
{
    // Empty values and values over 512 characters are refused before any character is looked at.
    if (value.isEmpty() || value.size() > 512)
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // Only ASCII letters and digits and '.', '+', '-' and '_' pass; a space, '=', a quote or
        // any non-ASCII letter fails the whole value.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '+' || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

/// A JSON number that is a whole number within [low, high].
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The number must be finite, have no fraction and lie within the bounds; e.g. with [0, 42],
    // 3.0 gives 3 while 3.5, NaN and 43 give nullopt. The qint32 and quint32 bounds used here are
    // exact in a double.
    if (!std::isfinite(d) || std::floor(d) != d || d < double(low) || d > double(high))
        return std::nullopt;
    return qint64(d);
}

bool lowerHex(const QString& text, int length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Uppercase hex digits fail, so a state block must be written in lowercase to pass.
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

/// The roster has 43 fighters; the launcher names them as the search pages do.
constexpr qint64 kLastFighter = 42;
} // namespace

bool isMatchParameterKey(const QString& key)
{
    // A function-local static, built once on the first call and shared by every later call.
    static const QSet<QString> keys = {
        QStringLiteral("seed"),  QStringLiteral("char1"),   QStringLiteral("char2"),   QStringLiteral("rounds"),
        QStringLiteral("name1"), QStringLiteral("name2"),   QStringLiteral("rank1"),   QStringLiteral("rank2"),
        QStringLiteral("tag1"),  QStringLiteral("tag2"),    QStringLiteral("stage"),   QStringLiteral("health"),
        QStringLiteral("mode"),  QStringLiteral("team"),    QStringLiteral("custom1"), QStringLiteral("custom2"),
        QStringLiteral("time"),  QStringLiteral("promo"),
    };
    return keys.contains(key);
}

std::optional<GameCommand> checkedMatchParameters(const QString& params)
{
    if (params.isEmpty() || params.size() > kMaxParamsLength)
        return std::nullopt;
    for (const QChar c : params) {
        // A control or format character, a line or paragraph separator, or a '"' anywhere rejects
        // the whole text before it is parsed, so none of them can reach a command through a value.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QLatin1Char('"'))
            return std::nullopt;
    }
    const GameCommand parsed = GameCommand::parse(QStringLiteral("params ") + params);
    // A text that parses to no key/value pairs is refused.
    if (parsed.params.isEmpty())
        return std::nullopt;
    GameCommand out;
    QSet<QString> seen;
    for (const auto& [key, value] : parsed.params) {
        // One unknown key, one repeated key (e.g. "seed=1 seed=2") or one value that is not plain
        // refuses the whole text; nothing is dropped and the rest kept.
        if (!isMatchParameterKey(key) || seen.contains(key) || !plainValue(value))
            return std::nullopt;
        seen.insert(key);
        out.add(key, value);
    }
    return out;
}

std::optional<GameCommand> replayWatchStart(const QJsonObject& header, const QString& nativeReplayPath)
{
    const QJsonValue paramsValue = header.value(QLatin1String("params"));
    if (!paramsValue.isString())
        return std::nullopt;
    const std::optional<GameCommand> params = checkedMatchParameters(paramsValue.toString());
    if (!params)
        return std::nullopt;
    GameCommand c;
    c.verb = QStringLiteral("start");
    c.add(QStringLiteral("watch"), nativeReplayPath);
    c.add(QStringLiteral("replay"), QStringLiteral("1"));
    const QJsonValue side = header.value(QLatin1String("side"));
    // Only the number 2 selects side 2; a missing "side", a string or any other number gives side
    // 1.
    c.add(QStringLiteral("replayside"), side.isDouble() && side.toDouble() == 2.0 ? QStringLiteral("2") : QStringLiteral("1"));
    // The checked match parameters follow the watch keys, in the order the header's text gave
    // them.
    c.params += params->params;
    if (header.contains(QLatin1String("join"))) {
        // When "join" is present, "lcg" and "crt" must be present too: a missing one is not a
        // number and fails. "join" must fit a quint32, "lcg" and "crt" a qint32.
        const auto join = wholeNumber(header.value(QLatin1String("join")), 0, std::numeric_limits<quint32>::max());
        const auto lcg = wholeNumber(header.value(QLatin1String("lcg")), std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max());
        const auto crt = wholeNumber(header.value(QLatin1String("crt")), std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max());
        if (!join || !lcg || !crt)
            return std::nullopt;
        c.add(QStringLiteral("replayjoin"), QString::number(*join));
        c.add(QStringLiteral("replaylcg"), QString::number(*lcg));
        c.add(QStringLiteral("replaycrt"), QString::number(*crt));
    }
    if (header.contains(QLatin1String("zelt"))) {
        const QJsonValue zelt = header.value(QLatin1String("zelt"));
        // The state block must be exactly 72 lowercase hex characters, the 36 state bytes of a
        // mark; a wrong length or case fails the header.
        if (!zelt.isString() || !lowerHex(zelt.toString(), 72))
            return std::nullopt;
        c.add(QStringLiteral("replayzelt"), zelt.toString());
    }
    return c;
}

QString headerText(const QJsonValue& value, int maxLength)
{
    QString out;
    // A value that is not a string gives an empty text.
    const QString text = value.toString();
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            continue;
        out += c;
        // Stops once maxLength characters are kept; removed characters do not count towards the
        // length.
        if (out.size() >= maxLength)
            break;
    }
    return out;
}

QString fighterDisplayName(const QJsonValue& index)
{
    const auto i = wholeNumber(index, 0, kLastFighter);
    // Shown one-based and padded to two digits: index 0 gives "Fighter 01", index 42 "Fighter 43";
    // a fraction, a negative or 43 gives "?".
    return i ? QStringLiteral("Fighter %1").arg(*i + 1, 2, 10, QLatin1Char('0')) : QStringLiteral("?");
}

QString replayResultText(const QJsonObject& header)
{
    // A missing or non-whole "winner" reads as -1 and shows the dash.
    const int winner = header.value(QLatin1String("winner")).toInt(-1);
    if (winner < 0)
        return QStringLiteral("–");
    if (winner == 0)
        return QStringLiteral("DRAW");
    // A missing "side" reads as 0, so a winner of 1 or 2 then always shows "LOSS".
    return winner == header.value(QLatin1String("side")).toInt() ? QStringLiteral("WIN") : QStringLiteral("LOSS");
}

} // namespace kq
