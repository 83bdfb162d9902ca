// SPDX-License-Identifier: MIT
// The "account" message the server sends after every login and account change.
#pragma once

#include "account_store.h"
#include "net/lobby/messages_session.h"

#include <QStringList>

namespace kq::server {

/// How long a player waits between two renames.
inline constexpr qint64 kRenameIntervalSeconds = 24 * 60 * 60;

/// Display names of the ranks, best first; rank 15 is where new players start.
QStringList rankNames();

/// Seconds until the account may rename again (0: now).
qint64 renameWaitSeconds(const Account& account, qint64 now);

/// The record of an account; newSession is included when not empty.
msg::Account accountRecord(const Account& account, int online, const QString& newSession, qint64 now);

/// The record of a guest.
msg::Account guestRecord(const QString& name, int online);

} // namespace kq::server
