// SPDX-License-Identifier: MIT
// The builder speaks in lines with fixed prefixes; everything else is only logged.
#pragma once

#include <QString>

namespace kq {

struct BuilderLine
{
    enum class Kind { Other, Step, Progress, Done, Error };
    Kind kind = Kind::Other;
    QString text;     ///< the step text, the whole done line, or the error text
    int progress = 0; ///< 0..100 for Progress
};

/// Classifies one trimmed output line. "PROGRESS " without a number counts as another line.
BuilderLine parseBuilderLine(const QString& line);

/// Splits received bytes into whole lines, keeping a partial last line until more arrives or
/// the stream ends.
class BuilderLineSplitter
{
public:
    /// Appends data and returns the whole lines it completed, decoded and trimmed.
    QStringList feed(const QByteArray& data);
    /// The last line when the output ended without a line feed.
    QStringList finish();

private:
    QByteArray m_pending;
};

} // namespace kq
