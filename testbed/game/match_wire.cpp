// SPDX-License-Identifier: MIT
#include "match_wire.h"

#include <QList>
#include <algorithm>

namespace standin {

namespace {
// First word of every encoded datagram; decode rejects any input whose first word differs, so
// stray traffic on the port is dropped.
constexpr char kMagic[] = "KQS1";
constexpr qsizetype kMaxDatagram = 512;

// Scrambles the bits of a 32-bit value with xor-shifts and multiplications; frameChecksum and
// roundWinner are built only from it, so both sides get equal values from equal inputs.
quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
} // namespace

qint64 Datagram::number(const char* key, qint64 fallback) const
{
    // A missing field comes back as an empty string, which fails the conversion, so missing and
    // non-numeric fields both yield the fallback.
    bool ok = false;
    const qint64 value = field(key).toLongLong(&ok);
    return ok ? value : fallback;
}

QByteArray Datagram::encode() const
{
    QByteArray out = QByteArray(kMagic) + ' ' + kind.toLatin1();
    // Keys are sorted because hash order is unspecified; the same fields then always encode to the
    // same bytes.
    QList<QString> keys = fields.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys)
        out += ' ' + key.toLatin1() + '=' + fields.value(key).toLatin1();
    return out;
}

bool Datagram::decode(const QByteArray& data, Datagram& out)
{
    // Oversized input is refused before any splitting.
    if (data.size() > kMaxDatagram)
        return false;
    // Splitting on single spaces means two spaces in a row give an empty word; it has no '=' and
    // fails the check below, as does a word starting with '=' (eq 0).
    const QList<QByteArray> words = data.split(' ');
    if (words.size() < 2 || words.first() != kMagic || words.at(1).isEmpty())
        return false;
    // Built in a local so out stays untouched when decoding fails part-way.
    Datagram d;
    d.kind = QString::fromLatin1(words.at(1));
    for (qsizetype i = 2; i < words.size(); ++i) {
        const qsizetype eq = words.at(i).indexOf('=');
        if (eq <= 0)
            return false;
        d.fields.insert(QString::fromLatin1(words.at(i).left(eq)),
                        QString::fromLatin1(words.at(i).mid(eq + 1)));
    }
    out = d;
    return true;
}

Datagram makeDatagram(const QString& kind, quint32 seed, int game)
{
    Datagram d;
    d.kind = kind;
    d.fields.insert(QStringLiteral("s"), QString::number(seed));
    d.fields.insert(QStringLiteral("g"), QString::number(game));
    return d;
}

quint32 frameChecksum(quint32 seed, int game, int frame)
{
    return mix(seed ^ mix(static_cast<quint32>(game) * 0x9e3779b9U ^ mix(static_cast<quint32>(frame))));
}

int roundWinner(quint32 seed, int game, int round)
{
    // Only the low bit of the mixed value is used, mapping 0 to winner 1 and 1 to winner 2.
    return 1 + static_cast<int>(mix(seed + 0x51ed270bU * static_cast<quint32>(game) +
                                    0x2545f491U * static_cast<quint32>(round)) &
                                1U);
}

} // namespace standin
