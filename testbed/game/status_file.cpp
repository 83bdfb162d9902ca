// SPDX-License-Identifier: MIT
#include "status_file.h"

#include <QSaveFile>

namespace standin {

// Keys are matched exactly and keep the order in which they were first set. An empty value removes
// the first match. The result is false when the value is unchanged or when an absent key is
// removed; in those cases no observer call follows.
bool StatusFile::apply(const QString& key, const QString& value)
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].first != key)
            continue;
        const bool changed = m_lines[i].second != value;
        if (value.isEmpty())
            m_lines.removeAt(i);
        else
            m_lines[i].second = value;
        return changed;
    }
    if (value.isEmpty())
        return false;
    m_lines.append({key, value});
    return true;
}

void StatusFile::set(const QString& key, const QString& value)
{
    // The file is rewritten even when nothing changed; only the observer call depends on the
    // change.
    const bool changed = apply(key, value);
    write();
    if (changed && m_observer)
        m_observer(key, value);
}

void StatusFile::set(std::initializer_list<QPair<QString, QString>> lines)
{
    // Changes are gathered first, so the observer hears of them only after the single write, in
    // the order given.
    QList<QPair<QString, QString>> changes;
    for (const auto& [key, value] : lines) {
        if (apply(key, value))
            changes.append({key, value});
    }
    write();
    if (m_observer) {
        for (const auto& [key, value] : changes)
            m_observer(key, value);
    }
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
        // The value of "disconnected" never reaches the file; e.g. the lines read "state fight"
        // then a bare "disconnected".
        if (key != QLatin1String("disconnected"))
            text += ' ' + value.toUtf8();
        text += '\n';
    }
    // QSaveFile replaces the target only on commit, so a failed open leaves the previous status
    // untouched.
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
        file.commit();
    }
}

} // namespace standin
