// SPDX-License-Identifier: MIT
// The shared store: the same tables in a PostgreSQL database, through Qt's PostgreSQL driver. Every
// node of a deployment may use one database. A connection that drops (the database server
// restarted) is opened again for the next query.
#pragma once

#include "sql_account_store.h"

#include <QStringList>
#include <optional>

namespace kq::server {

/// A PostgreSQL address: postgres://[user@][host][:port]/[database][?key=value&...]. The host may
/// be left out and given as "?host=/folder" for a Unix socket. The keys are libpq's connection
/// keywords (sslmode, connect_timeout, ...); a password is never part of the address.
struct PostgresAddress
{
    QString host;
    int port = -1;
    QString user;
    QString database;
    QStringList options; ///< "key=value" pairs of libpq keywords, values quoted for libpq

    /// Parses an address; nullopt with a text (which never repeats a password) on failure.
    static std::optional<PostgresAddress> parse(const QString& url, QString* error);
    /// The address as text, for messages.
    QString text() const;
};

class PostgresAccountStore : public SqlAccountStore
{
public:
    /// Connects and brings the schema up to date; false with error on failure.
    bool open(const PostgresAddress& address, const QString& password, QString* error);
    QString location() const override { return m_address.text(); }

protected:
    bool uniqueViolation(const QSqlError& error) const override;
    void afterFailure(const QSqlError& error) override;

private:
    PostgresAddress m_address;
};

} // namespace kq::server
