// SPDX-License-Identifier: MIT
// Reading and writing the fields of lobby server messages. Everything the server sends is
// outside input: a field of the wrong JSON type counts as absent, numbers are clamped to the
// range the launcher can use, texts are length-capped, and anything that can end up in a file
// name is held to a safe alphabet. The message records are built on these helpers only, so the
// rules are the same for every message.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace kq::msg {

/// Which way a message travels. A record that both sides send with the same fields is `Both`.
enum class Direction : unsigned char { ToServer = 1, ToClient = 2, Both = 3 };

constexpr bool travels(Direction record, Direction wanted)
{
    return (static_cast<unsigned>(record) & static_cast<unsigned>(wanted)) != 0;
}

/// A message type name usable as a template argument ("pong", "quick_cancel" ...).
template <std::size_t N> struct TypeName
{
    char value[N];
    constexpr TypeName(const char (&text)[N]) { std::copy_n(text, N, value); }
};

/// Caps on what the launcher keeps of a server field. Names are 3 to 15 characters on the
/// server; the slack keeps a slightly longer name intact without letting a huge one through.
namespace limits {
inline constexpr int kName = 32;      ///< in-game names, login names
inline constexpr int kId = 64;        ///< match, lobby, duel, poll and tournament ids, codes
inline constexpr int kIdentity = 128; ///< the client and machine ids of a greeting
inline constexpr int kShort = 64;     ///< codes, reasons, states, versions
inline constexpr int kLine = 256;     ///< one-line texts
inline constexpr int kMessage = 2000; ///< notices, poll questions
inline constexpr int kEmail = 254;
inline constexpr int kPassword = 256;
inline constexpr int kToken = 512; ///< session tokens, relay credentials, punch tokens
inline constexpr int kHost = 253;  ///< DNS host name
inline constexpr int kRegion = 8;
inline constexpr int kLook = 160;               ///< a custom look: 80 bytes as hexadecimal
inline constexpr int kLogPiece = 44000;         ///< one piece of an uploaded log (Base64)
inline constexpr int kVoicePacket = 8192;       ///< one voice packet (Base64)
inline constexpr int kSpectatorChunk = 1 << 20; ///< frame records (Base64): what one protocol line can carry
inline constexpr int kList = 1000;              ///< elements kept of any array
inline constexpr int kFighterMax = 42;          ///< roster of 43 fighters
inline constexpr int kCostumeMax = 2;
inline constexpr int kRankMax = 40; ///< rank badges 0..40, -1 none
inline constexpr int kTagMax = 255;
inline constexpr int kStageMax = 63;      ///< stage ids above this are unknown: random instead
inline constexpr int kCount = 1000000000; ///< games, wins, players, MMR and other counters
inline constexpr int kSeconds = 10000000; ///< durations and waits in seconds
inline constexpr int kPingMs = 60000;
inline constexpr qint64 kTimeMax = 253402300799;      ///< seconds since the epoch, year 9999
inline constexpr qint64 kSeedMax = (qint64{1} << 53); ///< exact in a JSON number
} // namespace limits

/// Text: letters, digits, '_' and '-' only, 1 to maxLength characters. Ids of this shape can
/// name a file ("watch_<match>.bin") without escaping anything.
bool isSafeId(QStringView text, int maxLength = limits::kId);
/// Printable ASCII without blanks (session tokens, credentials).
bool isToken(QStringView text, int maxLength = limits::kToken);
/// Four decimal parts 0..255 separated by dots, nothing else.
bool isIpv4Text(QStringView text);
/// A DNS host name or an IPv4 address: letters, digits, '.', '-'.
bool isHostName(QStringView text);
bool isHexLook(QStringView text);
bool isBase64Text(QStringView text);
/// Cuts to maxLength UTF-16 units without splitting a surrogate pair.
QString capped(QString text, int maxLength);
/// Drops control characters (line breaks included) and caps the length.
QString oneLine(const QString& text, int maxLength);

/// The "t" of a message, empty when it is missing or not a text.
QString typeOf(const QJsonObject& message);
QJsonObject typed(const char* type);
void put(QJsonObject& object, const char* key, const QJsonValue& value);

// Readers: a missing field or one of the wrong JSON type gives the fallback.
int readInt(const QJsonObject& o, const char* key, int fallback, int lo, int hi);
qint64 readInt64(const QJsonObject& o, const char* key, qint64 fallback, qint64 lo, qint64 hi);
double readNumber(const QJsonObject& o, const char* key, double fallback, double lo, double hi);
std::optional<int> readOptionalInt(const QJsonObject& o, const char* key, int lo, int hi);
bool readBool(const QJsonObject& o, const char* key, bool fallback = false);
/// One-line display text (names, reasons, labels).
QString readLine(const QJsonObject& o, const char* key, int maxLength = limits::kLine);
/// Text kept as it is apart from the cap (passwords, notes, notices with line breaks).
QString readText(const QJsonObject& o, const char* key, int maxLength);
QString readName(const QJsonObject& o, const char* key);
/// A safe id, or empty when the field holds anything else (rejected, not repaired: the id is
/// echoed back to the server and must stay exactly what the server sent).
QString readId(const QJsonObject& o, const char* key, int maxLength = limits::kId);
QString readToken(const QJsonObject& o, const char* key, int maxLength = limits::kToken);
QString readLook(const QJsonObject& o, const char* key);
/// Base64 text, or empty when it is too long or not Base64 (a cut chunk would be corrupt).
QString readBase64(const QJsonObject& o, const char* key, int maxLength);
QString readIpv4(const QJsonObject& o, const char* key);
QString readHost(const QJsonObject& o, const char* key);
QString readRegion(const QJsonObject& o, const char* key);
int readFighter(const QJsonObject& o, const char* key, int fallback = 0);
int readCostume(const QJsonObject& o, const char* key);
int readRank(const QJsonObject& o, const char* key, int fallback);
int readTag(const QJsonObject& o, const char* key);
/// A stage id; -1 (random) when missing, negative or beyond the known ids.
int readStage(const QJsonObject& o, const char* key);
/// A UDP/TCP port 1..65535; anything else gives the fallback.
int readPort(const QJsonObject& o, const char* key, int fallback);
qint64 readTime(const QJsonObject& o, const char* key);
int readCount(const QJsonObject& o, const char* key, int fallback = 0);
QJsonObject readObject(const QJsonObject& o, const char* key);
QJsonArray readArray(const QJsonObject& o, const char* key);
/// Array of texts as names; non-text elements are skipped, at most maxItems kept.
QStringList readNames(const QJsonObject& o, const char* key, int maxItems = limits::kList);
QJsonArray namesToJson(const QStringList& names);

/// Two ints, as in a set score; absent unless the field is an array of at least two numbers.
using IntPair = std::array<int, 2>;
std::optional<IntPair> readOptionalPair(const QJsonObject& o, const char* key, int lo, int hi);
IntPair readPair(const QJsonObject& o, const char* key, int lo, int hi);
QJsonArray pairToJson(const IntPair& pair);

/// An address pair: ["IPv4 text", UDP port]. Invalid when either part is unusable.
struct AddressPair
{
    QString ip;
    int port = 0;

    bool isValid() const { return !ip.isEmpty() && port > 0; }
    static AddressPair fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
    bool operator==(const AddressPair&) const = default;
};
AddressPair readAddress(const QJsonObject& o, const char* key);
/// Writes the pair only when it is valid.
void putAddress(QJsonObject& o, const char* key, const AddressPair& address);

/// Elements of an array that are objects, each parsed by Record::fromJson, at most maxItems.
template <class Record>
QList<Record> readRecords(const QJsonObject& o, const char* key, int maxItems = limits::kList)
{
    QList<Record> out;
    const QJsonArray array = readArray(o, key);
    for (const QJsonValue& v : array) {
        if (out.size() >= maxItems)
            break;
        if (v.isObject())
            out.append(Record::fromJson(v.toObject()));
    }
    return out;
}

template <class Record> QJsonArray recordsToJson(const QList<Record>& records)
{
    QJsonArray array;
    for (const Record& r : records)
        array.append(r.toJson());
    return array;
}

} // namespace kq::msg
