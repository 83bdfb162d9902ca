// SPDX-License-Identifier: MIT
// Reads commands from a script file that another process keeps appending to. The file is never
// rewritten: a byte offset marks what has been taken, so a line appended at any moment is never
// lost, and a last line still being written waits for its line feed.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kq {

class ScriptFile
{
public:
    explicit ScriptFile(QString path) : m_path(std::move(path)) {}

    /// The next complete, non-empty command (trimmed), if any. A final line without a line feed
    /// is taken once the file has stayed the same for `settlePolls` polls.
    std::optional<QString> next();

    QString path() const { return m_path; }
    qint64 offset() const { return m_offset; }
    void setSettlePolls(int polls) { m_settlePolls = polls; }

private:
    void readMore();

    QString m_path;
    qint64 m_offset = 0;  ///< bytes of the file consumed into m_pending
    QByteArray m_pending; ///< read but not yet executed
    int m_quietPolls = 0;
    int m_settlePolls = 5;
};

} // namespace kq
