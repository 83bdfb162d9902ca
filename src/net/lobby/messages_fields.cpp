// SPDX-License-Identifier: MIT
#include "messages_fields.h"

#include <cmath>

namespace kq::msg {

namespace {

// Tests raw UTF-16 code units, so letters outside ASCII such as 'é' count as neither letter nor
// digit here.
bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// An absent key yields an undefined QJsonValue, which fails every isX() test below, so each reader
// falls back instead of failing.
QJsonValue field(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key));
}

// Only JSON strings count: a number 5 under a text key reads as an empty string, not "5".
QString textField(const QJsonObject& o, const char* key)
{
    const QJsonValue v = field(o, key);
    return v.isString() ? v.toString() : QString();
}

} // namespace

// Empty text is refused, so readId returns the same empty string for an absent id and a bad one.
bool isSafeId(QStringView text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return isAsciiAlnum(c) || c == u'_' || c == u'-'; });
}

// Accepts printable ASCII without space: "a b" and "é" are refused, "a-b!" passes.
bool isToken(QStringView text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

bool isIpv4Text(QStringView text)
{
    if (text.size() < 7 || text.size() > 15)
        return false;
    int parts = 0;
    qsizetype at = 0;
    // Runs one step past the last dot, so a trailing dot yields an empty final part and is
    // refused. For "1.2.3.4." the fifth part is empty. After the last part end equals size and at
    // becomes size + 1, ending the loop.
    while (at <= text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'.')
            ++end;
        const QStringView part = text.mid(at, end - at);
        if (part.isEmpty() || part.size() > 3)
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            // At most three digits reach here, so value stays at or below 999 and cannot overflow.
            value = value * 10 + (c.unicode() - u'0');
        }
        // "010" is octal to some parsers and decimal to others: refuse the ambiguity.
        if (value > 255 || (part.size() > 1 && part[0] == u'0'))
            return false;
        ++parts;
        at = end + 1;
    }
    // "1.2.3.4.5" has a valid length but five parts, so it is refused here.
    return parts == 4;
}

bool isHostName(QStringView text)
{
    // Only the first character is checked for '-' or '.'; the rest may be any mix of ASCII
    // letters, digits, dots and hyphens.
    if (text.isEmpty() || text.size() > limits::kHost || text.startsWith(u'-') || text.startsWith(u'.'))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return isAsciiAlnum(c) || c == u'.' || c == u'-'; });
}

bool isHexLook(QStringView text)
{
    if (text.size() != limits::kLook)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    });
}

// Empty text passes. "QUI=" passes, while "QU=I" fails because a letter follows padding. Length is
// checked by readBase64, not here.
bool isBase64Text(QStringView text)
{
    qsizetype padding = 0;
    for (QChar c : text) {
        if (c == u'=') {
            ++padding;
            continue;
        }
        // Nothing but padding may follow the first '='.
        if (padding > 0 || !(isAsciiAlnum(c) || c == u'+' || c == u'/'))
            return false;
    }
    return padding <= 2;
}

// Cuts by UTF-16 units and never leaves half a surrogate pair. Example: maxLength 3 on "ab" plus
// one emoji (4 units) finds a high surrogate at index 2, cuts at 2 and returns "ab", so the result
// may be shorter than maxLength.
QString capped(QString text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype cut = maxLength;
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text;
}

// Filters first, then caps. Stopping one unit past maxLength lets capped see whether the cut
// splits a surrogate pair.
QString oneLine(const QString& text, int maxLength)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxLength));
    for (QChar c : text) {
        // Skipped: C0 controls, DEL, C1 controls (0x80 to 0x9F), line and paragraph separators
        // with the embedding and override marks (0x2028 to 0x202E), and the isolate marks (0x2066
        // to 0x2069).
        const char16_t u = c.unicode();
        // Control characters and the direction overrides that could make a name read as another.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || (u >= 0x2028 && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            continue;
        out.append(c);
        if (out.size() > maxLength)
            break;
    }
    return capped(out, maxLength);
}

QString typeOf(const QJsonObject& message)
{
    return textField(message, "t");
}

// Every outgoing record starts from this object, so "t" is always present.
QJsonObject typed(const char* type)
{
    QJsonObject o;
    o.insert(QStringLiteral("t"), QLatin1String(type));
    return o;
}

// QJsonObject::insert replaces any value already under the key.
void put(QJsonObject& object, const char* key, const QJsonValue& value)
{
    object.insert(QLatin1String(key), value);
}

// Strings, booleans, null and absent values give the fallback. Numbers are clamped into [lo, hi]
// and then truncated toward zero: 3.9 gives 3, and -1e20 with lo 0 gives 0.
int readInt(const QJsonObject& o, const char* key, int fallback, int lo, int hi)
{
    const QJsonValue v = field(o, key);
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return fallback;
    // Clamp first: a huge number must not wrap into the range.
    return static_cast<int>(std::clamp(d, static_cast<double>(lo), static_cast<double>(hi)));
}

qint64 readInt64(const QJsonObject& o, const char* key, qint64 fallback, qint64 lo, qint64 hi)
{
    const QJsonValue v = field(o, key);
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return fallback;
    return static_cast<qint64>(std::clamp(d, static_cast<double>(lo), static_cast<double>(hi)));
}

double readNumber(const QJsonObject& o, const char* key, double fallback, double lo, double hi)
{
    const QJsonValue v = field(o, key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return fallback;
    return std::clamp(v.toDouble(), lo, hi);
}

// Tells absent apart from present. A missing or non-number key gives nullopt; a number is clamped
// like readInt.
std::optional<int> readOptionalInt(const QJsonObject& o, const char* key, int lo, int hi)
{
    if (!field(o, key).isDouble())
        return std::nullopt;
    return readInt(o, key, 0, lo, hi);
}

bool readBool(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = field(o, key);
    return v.isBool() ? v.toBool() : fallback;
}

QString readLine(const QJsonObject& o, const char* key, int maxLength)
{
    return oneLine(textField(o, key), maxLength);
}

// Unlike readLine, keeps control characters and newlines; only NUL is removed.
QString readText(const QJsonObject& o, const char* key, int maxLength)
{
    QString text = textField(o, key);
    text.remove(QChar(u'\0'));
    return capped(text, maxLength);
}

QString readName(const QJsonObject& o, const char* key)
{
    return readLine(o, key, limits::kName);
}

// A bad id is replaced whole by empty, not cleaned: "ab c" gives "", not "abc".
QString readId(const QJsonObject& o, const char* key, int maxLength)
{
    const QString text = textField(o, key);
    return isSafeId(text, maxLength) ? text : QString();
}

QString readToken(const QJsonObject& o, const char* key, int maxLength)
{
    const QString text = textField(o, key);
    return isToken(text, maxLength) ? text : QString();
}

QString readLook(const QJsonObject& o, const char* key)
{
    const QString text = textField(o, key);
    return isHexLook(text) ? text : QString();
}

QString readBase64(const QJsonObject& o, const char* key, int maxLength)
{
    const QString text = textField(o, key);
    return text.size() <= maxLength && isBase64Text(text) ? text : QString();
}

QString readIpv4(const QJsonObject& o, const char* key)
{
    const QString text = textField(o, key);
    return isIpv4Text(text) ? text : QString();
}

QString readHost(const QJsonObject& o, const char* key)
{
    const QString text = textField(o, key);
    return isHostName(text) ? text : QString();
}

QString readRegion(const QJsonObject& o, const char* key)
{
    return readId(o, key, limits::kRegion);
}

int readFighter(const QJsonObject& o, const char* key, int fallback)
{
    return readInt(o, key, fallback, 0, limits::kFighterMax);
}

int readCostume(const QJsonObject& o, const char* key)
{
    return readInt(o, key, 0, 0, limits::kCostumeMax);
}

int readRank(const QJsonObject& o, const char* key, int fallback)
{
    return readInt(o, key, fallback, -1, limits::kRankMax);
}

int readTag(const QJsonObject& o, const char* key)
{
    return readInt(o, key, 0, 0, limits::kTagMax);
}

// The upper bound kStageMax + 1 lets any larger number clamp to one past the last stage and then
// read as -1 (no stage), not as the last stage. An absent stage is also -1.
int readStage(const QJsonObject& o, const char* key)
{
    const int stage = readInt(o, key, -1, -1, limits::kStageMax + 1);
    return stage > limits::kStageMax ? -1 : stage;
}

int readPort(const QJsonObject& o, const char* key, int fallback)
{
    // Same trick: 70000 clamps to 65536 and 0 or negatives clamp to 0; both give the fallback
    // instead of the nearest port.
    const int port = readInt(o, key, 0, 0, 65536);
    return port >= 1 && port <= 65535 ? port : fallback;
}

qint64 readTime(const QJsonObject& o, const char* key)
{
    return readInt64(o, key, 0, 0, limits::kTimeMax);
}

int readCount(const QJsonObject& o, const char* key, int fallback)
{
    return readInt(o, key, fallback, 0, limits::kCount);
}

QJsonObject readObject(const QJsonObject& o, const char* key)
{
    const QJsonValue v = field(o, key);
    return v.isObject() ? v.toObject() : QJsonObject();
}

QJsonArray readArray(const QJsonObject& o, const char* key)
{
    const QJsonValue v = field(o, key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

// Non-string items are skipped and do not count toward maxItems. A string of only control
// characters still adds an empty name.
QStringList readNames(const QJsonObject& o, const char* key, int maxItems)
{
    QStringList names;
    const QJsonArray array = readArray(o, key);
    for (const QJsonValue& v : array) {
        if (names.size() >= maxItems)
            break;
        if (v.isString())
            names.append(oneLine(v.toString(), limits::kName));
    }
    return names;
}

QJsonArray namesToJson(const QStringList& names)
{
    return QJsonArray::fromStringList(names);
}

// Copies the two numbers into a probe object so readInt's clamping applies. Items after the second
// are ignored: [5, "x"] gives nullopt, [5, 9, 1] gives {5, 9}.
std::optional<IntPair> readOptionalPair(const QJsonObject& o, const char* key, int lo, int hi)
{
    const QJsonArray array = readArray(o, key);
    if (array.size() < 2 || !array.at(0).isDouble() || !array.at(1).isDouble())
        return std::nullopt;
    QJsonObject probe;
    probe.insert(QStringLiteral("a"), array.at(0));
    probe.insert(QStringLiteral("b"), array.at(1));
    return IntPair{readInt(probe, "a", 0, lo, hi), readInt(probe, "b", 0, lo, hi)};
}

// A missing or malformed pair reads as {0, 0}.
IntPair readPair(const QJsonObject& o, const char* key, int lo, int hi)
{
    return readOptionalPair(o, key, lo, hi).value_or(IntPair{0, 0});
}

QJsonArray pairToJson(const IntPair& pair)
{
    return QJsonArray{pair[0], pair[1]};
}

// Needs exactly [string, number]. readIpv4 leaves a bad address empty and readPort turns an
// out-of-range port into 0. isValid() then decides whether the pair is kept or replaced by the
// default.
AddressPair AddressPair::fromJson(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array.at(0).isString() || !array.at(1).isDouble())
        return {};
    QJsonObject probe;
    probe.insert(QStringLiteral("ip"), array.at(0));
    probe.insert(QStringLiteral("port"), array.at(1));
    AddressPair pair{readIpv4(probe, "ip"), readPort(probe, "port", 0)};
    return pair.isValid() ? pair : AddressPair{};
}

QJsonValue AddressPair::toJson() const
{
    return QJsonArray{ip, port};
}

AddressPair readAddress(const QJsonObject& o, const char* key)
{
    return AddressPair::fromJson(field(o, key));
}

// An invalid address leaves the key out entirely, so the reader on the other side gets the default
// AddressPair.
void putAddress(QJsonObject& o, const char* key, const AddressPair& address)
{
    if (address.isValid())
        put(o, key, address.toJson());
}

} // namespace kq::msg
