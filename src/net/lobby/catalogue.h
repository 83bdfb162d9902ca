// SPDX-License-Identifier: MIT
// Questions about the message catalogue as a whole: which types exist in which direction, the
// canonical (validated) form of a message, and which types stay out of the trace.
#pragma once

#include "messages_fields.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace kq::msg {

/// Every type name that travels in the direction (ToClient or ToServer), in catalogue order.
QStringList catalogueTypes(Direction direction);
bool isCatalogueType(Direction direction, const QString& type);

/// The message as its record reads it, written back: absent fields filled with their defaults,
/// wrong-typed ones replaced, numbers clamped, unsafe ids emptied, unknown fields gone.
/// std::nullopt for a type the direction does not have (or no "t" at all).
std::optional<QJsonObject> canonicalMessage(Direction direction, const QJsonObject& message);

/// Types the launcher does not write to its trace: they arrive too often to be useful there.
bool isQuietInTrace(QStringView type);

/// Runs the object through the parse of every record of both directions, whatever its "t",
/// and checks that each record survives toJson() -> parse() unchanged. Returns false at the
/// first record that does not; the fuzz target aborts on that.
bool everyRecordRoundTrips(const QJsonObject& message);

} // namespace kq::msg
