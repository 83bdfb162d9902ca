// SPDX-License-Identifier: MIT
// The spectator stream of the running match ("specout=" of the start command) and its two side
// files, as the launcher reads them while the match runs:
//   PATH         28-byte frame records; the end record starts with 0xFFFFFFFF, then 24 zeros
//   PATH.hash    16-byte state-hash records, the first 4 bytes the frame index
//   PATH.marks   56-byte match marks: kind 1 where a game starts, 2 where it ends
// Frame record of the stand-in (little-endian): recording frame index (4), game number (4),
// checksum (4), frame of the game (4), round (1), wins of player 1 (1), wins of player 2 (1),
// flags (1, bit 0 the fight runs), then 8 zero bytes. Hash record: recording frame index (4),
// checksum (4), game number (4), 4 zero bytes.
#pragma once

#include <QFile>
#include <QString>

namespace standin {

class SpectatorStream
{
public:
    /// Starts a recording (truncating older files); nothing is written for an empty path.
    void open(const QString& path);
    bool isOpen() const { return m_frames.isOpen(); }
    quint32 framesWritten() const { return m_next; }

    void frame(int game, int gameFrame, quint32 checksum, int round, int wins1, int wins2);
    void mark(bool start, int game, quint32 seed);
    /// Writes the end record and closes the files.
    void finish();

private:
    QFile m_frames, m_hashes, m_marks;
    quint32 m_next = 0; ///< index of the next frame record
};

} // namespace standin
