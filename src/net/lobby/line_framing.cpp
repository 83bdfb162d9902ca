// SPDX-License-Identifier: MIT
#include "line_framing.h"

#include <QJsonDocument>

namespace kq {

bool LineFramer::feed(const QByteArray& bytes)
{
    // Once overflowed, the framer refuses all input until clear() resets it.
    if (m_overflowed)
        return false;
    // Drop what was handed out before growing the buffer, so a long-lived connection does not
    // keep every line it ever received.
    if (m_readPos > 0 && m_readPos >= m_buffer.size() / 2) {
        // Compaction waits until at least half the buffer has been handed out, so the bytes are
        // shifted rarely. With 100 bytes buffered and 60 handed out, the 40 pending bytes move to
        // the front and both positions drop by 60.
        m_buffer.remove(0, m_readPos);
        m_scanPos -= m_readPos;
        m_readPos = 0;
    }
    m_buffer.append(bytes);

    // Every complete line and the unfinished tail must each stay within the limit.
    qsizetype lineStart = m_readPos;
    // lineStart begins at the first line not yet handed out, so lines already buffered are
    // measured again along with the new ones.
    qsizetype pos = m_scanPos;
    while (true) {
        const qsizetype feedAt = m_buffer.indexOf('\n', pos);
        if (feedAt < 0)
            break;
        // The length excludes the line feed: with a limit of 10 and lineStart 0, a line feed at
        // offset 10 passes and one at 11 overflows.
        if (feedAt - lineStart > m_maxLine) {
            m_overflowed = true;
            break;
        }
        lineStart = feedAt + 1;
        pos = lineStart;
    }
    // The unfinished tail after the last line feed is measured too, so a peer that never sends a
    // line feed is cut off once the tail passes the limit.
    if (!m_overflowed && m_buffer.size() - lineStart > m_maxLine)
        m_overflowed = true;
    if (m_overflowed) {
        // Emptying the buffer on overflow means no partial data can be handed out later.
        m_buffer.clear();
        m_readPos = m_scanPos = 0;
        return false;
    }
    return true;
}

std::optional<QByteArray> LineFramer::takeLine()
{
    if (m_overflowed)
        return std::nullopt;
    const qsizetype feedAt = m_buffer.indexOf('\n', m_scanPos);
    if (feedAt < 0) {
        // No line feed exists up to the end, so the next search starts there rather than
        // rescanning.
        m_scanPos = m_buffer.size();
        return std::nullopt;
    }
    QByteArray line = m_buffer.mid(m_readPos, feedAt - m_readPos);
    m_readPos = m_scanPos = feedAt + 1;
    // A fully consumed buffer is reset, so a connection whose lines arrive whole never builds up
    // old bytes.
    if (m_readPos == m_buffer.size()) {
        m_buffer.clear();
        m_readPos = m_scanPos = 0;
    }
    return line;
}

void LineFramer::clear()
{
    m_buffer.clear();
    m_readPos = m_scanPos = 0;
    m_overflowed = false;
}

QByteArray encodeLine(const QJsonObject& message)
{
    // Compact JSON escapes newlines inside strings, so the appended line feed is the only one in
    // the frame.
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

QJsonObject decodeLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Valid JSON that is an array or a scalar is turned away just like a parse error.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

} // namespace kq
