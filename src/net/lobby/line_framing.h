// SPDX-License-Identifier: MIT
// Newline-delimited JSON, the framing of the lobby connection in both directions. The launcher
// and the reference server share this class so the two ends cannot drift apart.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

namespace kq {

/// A line longer than this is not a message anyone sends; the peer is broken or hostile.
inline constexpr qsizetype kMaxLineBytes = qsizetype(1) << 20;

/// Collects received bytes and hands out complete lines. Bytes of a line that has not ended yet
/// stay inside until its line feed arrives.
class LineFramer
{
public:
    explicit LineFramer(qsizetype maxLine = kMaxLineBytes) : m_maxLine(maxLine) {}

    /// Adds bytes as they came off the wire. Returns false once a line (complete or not) has
    /// grown past the limit: the caller drops the connection, and the framer stays overflowed
    /// and hands out nothing more.
    bool feed(const QByteArray& bytes);

    /// The next complete line without its line feed; nullopt when no complete line is buffered.
    std::optional<QByteArray> takeLine();

    bool overflowed() const { return m_overflowed; }
    /// Bytes buffered and not yet handed out.
    qsizetype pendingBytes() const { return m_buffer.size() - m_readPos; }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_readPos = 0; ///< start of the first line not yet handed out
    qsizetype m_scanPos = 0; ///< where the search for the next line feed resumes
    qsizetype m_maxLine;
    bool m_overflowed = false;
};

/// One message on the wire: the object in compact JSON followed by a line feed.
QByteArray encodeLine(const QJsonObject& message);

/// The object of one received line; an empty object when the line is not a JSON object (it then
/// matches no message type and is ignored).
QJsonObject decodeLine(const QByteArray& line);

} // namespace kq
