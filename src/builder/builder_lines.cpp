// SPDX-License-Identifier: MIT
#include "builder_lines.h"

#include <QStringList>
#include <algorithm>

namespace kq {

// Prefixes are case-sensitive and need their trailing space, except "OK", which matches any line
// beginning with "OK". Unmatched lines stay Other with empty text.
BuilderLine parseBuilderLine(const QString& line)
{
    BuilderLine result;
    if (line.startsWith(QLatin1String("STEP "))) {
        result.kind = BuilderLine::Kind::Step;
        result.text = line.mid(5);
    } else if (line.startsWith(QLatin1String("PROGRESS "))) {
        bool ok = false;
        // The number is trimmed after the prefix, so "PROGRESS  42 " gives 42. Out-of-range values
        // are clamped: "PROGRESS 150" gives 100 and "PROGRESS -3" gives 0.
        const int value = line.mid(9).trimmed().toInt(&ok);
        if (ok) {
            result.kind = BuilderLine::Kind::Progress;
            result.progress = std::clamp(value, 0, 100);
        }
    } else if (line.startsWith(QLatin1String("DONE ")) || line.startsWith(QLatin1String("OK"))) {
        result.kind = BuilderLine::Kind::Done;
        // Done keeps the whole line, prefix included.
        result.text = line;
    } else if (line.startsWith(QLatin1String("ERROR "))) {
        result.kind = BuilderLine::Kind::Error;
        result.text = line.mid(6);
    }
    return result;
}

QStringList BuilderLineSplitter::feed(const QByteArray& data)
{
    // Bytes are buffered rather than text, so a UTF-8 sequence split across two reads is decoded
    // only once it is whole.
    m_pending += data;
    QStringList lines;
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        // A "\r\n" ending leaves the "\r" in the taken line, and trimmed() drops it.
        lines << QString::fromUtf8(m_pending.left(newline)).trimmed();
        m_pending.remove(0, newline + 1);
    }
    return lines;
}

QStringList BuilderLineSplitter::finish()
{
    QStringList lines;
    // The buffer is cleared so the splitter can be reused. A tail that is only whitespace yields
    // no line.
    const QString last = QString::fromUtf8(m_pending).trimmed();
    m_pending.clear();
    if (!last.isEmpty())
        lines << last;
    return lines;
}

} // namespace kq
