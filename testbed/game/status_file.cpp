// SPDX-License-Identifier: MIT
#include "status_file.h"

#include <QSaveFile>

namespace standin {

void StatusFile::set(const QString& key, const QString& value)
{
    bool found = false;
    bool changed = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].first != key)
            continue;
        found = true;
        changed = m_lines[i].second != value;
        if (value.isEmpty())
            m_lines.removeAt(i);
        else
            m_lines[i].second = value;
        break;
    }
    if (!found && !value.isEmpty()) {
        m_lines.append({key, value});
        changed = true;
    }
    write();
    if (changed && m_observer)
        m_observer(key, value);
}

QString StatusFile::value(const QString& key) const
{
    for (const auto& [k, v] : m_lines) {
        if (k == key)
            return v;
    }
    return {};
}

void StatusFile::write() const
{
    if (m_path.isEmpty())
        return;
    QByteArray text;
    for (const auto& [key, value] : m_lines) {
        text += key.toUtf8();
        if (key != QLatin1String("disconnected"))
            text += ' ' + value.toUtf8();
        text += '\n';
    }
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
        file.commit();
    }
}

} // namespace standin
