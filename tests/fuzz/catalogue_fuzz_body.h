// SPDX-License-Identifier: MIT
// What the fuzz targets do with one input, kept apart from the libFuzzer entry point so other
// targets can reuse it and the corpus replay test can run it with any compiler.
//
// A target that reads the server link's byte stream (framing, partial lines, several objects
// per read) passes each complete line it gets to feedCatalogueLine(): the line then takes the
// same road as in the launcher, through both dispatchers and every record.
#pragma once

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

namespace kq::fuzz {

/// One line of the protocol: parsed as a JSON document (an unparsable line is the empty object),
/// dispatched in both directions, run through every record's parse. Returns false when a
/// record's consistency check fails (a record that does not survive toJson -> parse, or a
/// canonical form that changes when read again).
bool feedCatalogueLine(QByteArrayView line);

/// The whole input as one line.
bool feedCatalogueInput(const std::uint8_t* data, std::size_t size);

} // namespace kq::fuzz
