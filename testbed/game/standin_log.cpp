// SPDX-License-Identifier: MIT
#include "standin_log.h"

#include <QDateTime>
#include <QFile>

namespace standin {

// Opens the file again for every message, in append mode, so each line goes after anything the
// launcher wrote in between; if the open fails, the message is dropped without notice.
void GameLog::write(const QString& message) const
{
    // An empty path turns logging off.
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::Append))
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    file.write(QStringLiteral("[%1] [game] %2\n").arg(stamp, message).toUtf8());
}

void GameLog::writeAdapter(const QString& adapter) const
{
    write(QStringLiteral("DXGI adapter: %1 (vendor 0x10de, device 0x2484)").arg(adapter));
}

} // namespace standin
