// SPDX-License-Identifier: MIT
// The embedded store: one SQLite file in the server's data folder, readable by its user only.
#pragma once

#include "sql_account_store.h"

namespace kq::server {

class SqliteAccountStore : public SqlAccountStore
{
public:
    /// Opens (and creates) the database file (":memory:" for none); false with error on failure.
    bool open(const QString& path, QString* error);
    QString location() const override { return m_path; }

protected:
    bool uniqueViolation(const QSqlError& error) const override;

private:
    QString m_path;
};

} // namespace kq::server
