// SPDX-License-Identifier: MIT
#include "script_file.h"

#include <QFile>

namespace kq {

// Takes lines from a growing file in two steps: readMore copies the bytes past m_offset into
// m_pending and counts calls that found no growth, and next hands out one trimmed, non-empty line
// per call.
void ScriptFile::readMore()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    if (size < m_offset) {
        // The file was replaced or emptied by its writer: start over with the new content.
        m_offset = 0;
        m_pending.clear();
    }
    if (size == m_offset) {
        ++m_quietPolls;
        return;
    }
    if (!file.seek(m_offset))
        return;
    const QByteArray chunk = file.read(size - m_offset);
    m_offset += chunk.size();
    m_pending += chunk;
    m_quietPolls = 0;
}

std::optional<QString> ScriptFile::next()
{
    readMore();
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n');
        QByteArray line;
        if (end >= 0) {
            line = m_pending.left(end);
            m_pending.remove(0, end + 1);
        } else if (!m_pending.isEmpty() && m_quietPolls >= m_settlePolls) {
            line = m_pending;
            m_pending.clear();
        } else {
            return std::nullopt;
        }
        const QString command = QString::fromUtf8(line).trimmed();
        if (!command.isEmpty())
            return command;
    }
}

} // namespace kq
