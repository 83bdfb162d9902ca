// SPDX-License-Identifier: MIT
#include "catalogue.h"

#include "catalogue_types.h"

#include <QHash>
#include <functional>

namespace kq::msg {

namespace {

using Canonicaliser = std::function<QJsonObject(const QJsonObject&)>;

// Builds the table for one direction once, on first use, as a function-local static. Each entry
// parses the message as its record and writes it back, and that round trip is what yields the
// canonical form. If a type were listed twice, QHash::insert would keep the later record.
template <Direction D> const QHash<QString, Canonicaliser>& canonicalisers()
{
    static const QHash<QString, Canonicaliser> table = [] {
        QHash<QString, Canonicaliser> t;
        RecordsFor<D>::type::forEach([&]<class R>() {
            t.insert(QLatin1String(R::kType), [](const QJsonObject& o) { return R::parse(o).toJson(); });
        });
        return t;
    }();
    return table;
}

// The names come out in the order of the direction's record list.
template <Direction D> QStringList typesOf()
{
    QStringList types;
    RecordsFor<D>::type::forEach([&]<class R>() { types.append(QLatin1String(R::kType)); });
    return types;
}

} // namespace

// For Both, the result is the ToClient types followed by the ToServer types not already present. A
// type sent in both directions, such as SpecData or VoiceSpec, appears only once.
QStringList catalogueTypes(Direction direction)
{
    switch (direction) {
    case Direction::ToClient:
        return typesOf<Direction::ToClient>();
    case Direction::ToServer:
        return typesOf<Direction::ToServer>();
    case Direction::Both:
        break;
    }
    QStringList both = typesOf<Direction::ToClient>();
    for (const QString& type : typesOf<Direction::ToServer>())
        if (!both.contains(type))
            both.append(type);
    return both;
}

// A table is consulted only when travels() admits that direction for the one asked. A hit in
// either consulted table counts.
bool isCatalogueType(Direction direction, const QString& type)
{
    return (travels(direction, Direction::ToClient) &&
            canonicalisers<Direction::ToClient>().contains(type)) ||
           (travels(direction, Direction::ToServer) && canonicalisers<Direction::ToServer>().contains(type));
}

std::optional<QJsonObject> canonicalMessage(Direction direction, const QJsonObject& message)
{
    const QString type = typeOf(message);
    const QHash<QString, Canonicaliser>* table = nullptr;
    // Direction::Both matches neither branch, so table stays null and the result is std::nullopt.
    if (direction == Direction::ToClient)
        table = &canonicalisers<Direction::ToClient>();
    else if (direction == Direction::ToServer)
        table = &canonicalisers<Direction::ToServer>();
    if (!table)
        return std::nullopt;
    const auto it = table->constFind(type);
    // An unknown type is not in the table, and neither is the type read from a message without
    // "t".
    if (it == table->constEnd())
        return std::nullopt;
    return (*it)(message);
}

// Matches the whole type name exactly against five names; prefixes and other spellings are not
// quiet.
bool isQuietInTrace(QStringView type)
{
    return type == u"lobbies" || type == u"online" || type == u"pong" || type == u"spec" || type == u"vspec";
}

bool everyRecordRoundTrips(const QJsonObject& message)
{
    bool ok = true;
    // forEach cannot stop early, so after the first failure each remaining record returns at once
    // without parsing.
    forEveryRecord([&]<class R>() {
        if (!ok)
            return;
        const R first = R::parse(message);
        const QJsonObject written = first.toJson();
        // Both the re-parsed record and the "t" written by toJson() must hold, so a record that
        // writes another type name also fails.
        ok = R::parse(written) == first &&
             written.value(QStringLiteral("t")).toString() == QLatin1String(R::kType);
    });
    return ok;
}

} // namespace kq::msg
