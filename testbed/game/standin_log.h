// SPDX-License-Identifier: MIT
// The stand-in's log ("--log_file="): appended to, never truncated, because the launcher
// writes its own notes into the same file before and while the game runs.
#pragma once

#include <QString>

namespace standin {

class GameLog
{
public:
    explicit GameLog(QString path) : m_path(std::move(path)) {}
    void write(const QString& message) const;
    /// The line the launcher looks for to learn the graphics adapter.
    void writeAdapter(const QString& adapter) const;

private:
    QString m_path;
};

} // namespace standin
