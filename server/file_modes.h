// SPDX-License-Identifier: MIT
// The server's files hold password hashes, session digests, codes and mails: its data folder is
// the server user's alone (0700) and so is every file in it (0600), also when an older version
// left them open to others.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kq::server {

/// Creates the folder (and its parents) when missing and makes it the owner's alone.
bool preparePrivateFolder(const QString& path, QString* error);

/// Creates the file empty with mode 0600 when missing, or takes an existing one down to 0600.
bool createPrivateFile(const QString& path, QString* error);

/// Takes an existing file or folder down to the owner's rights (0600, folders 0700).
bool makePrivate(const QString& path);

/// The secret one-time codes are keyed with: read from file when given (at least 32 bytes),
/// otherwise from "code_secret" in the data folder, made there (0600) at the first start.
/// Without either, a secret of this process alone. nullopt with error when it cannot be had.
std::optional<QByteArray> loadCodeSecret(const QString& file, const QString& dataDir, QString* error);

} // namespace kq::server
