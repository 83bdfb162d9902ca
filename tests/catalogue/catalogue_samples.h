// SPDX-License-Identifier: MIT
// The example messages of samples.jsonl: one fully populated message of every type.
#pragma once

#include "net/lobby/messages_fields.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

namespace kq::test {

struct Sample
{
    msg::Direction direction;
    QJsonObject message;
};

inline QList<Sample> catalogueSamples()
{
    QList<Sample> samples;
    QFile file(QStringLiteral(KQ_CATALOGUE_SAMPLES));
    if (!file.open(QIODevice::ReadOnly))
        return samples;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QString dir = entry.value(QStringLiteral("dir")).toString();
        const msg::Direction direction = dir == u"in"    ? msg::Direction::ToClient
                                         : dir == u"out" ? msg::Direction::ToServer
                                                         : msg::Direction::Both;
        samples.append({direction, entry.value(QStringLiteral("msg")).toObject()});
    }
    return samples;
}

/// The sample of a type travelling in the direction (a "both" sample serves either).
inline QJsonObject sampleFor(const QList<Sample>& samples, msg::Direction direction, const QString& type)
{
    for (const Sample& s : samples)
        if (msg::typeOf(s.message) == type && msg::travels(s.direction, direction))
            return s.message;
    return {};
}

} // namespace kq::test
