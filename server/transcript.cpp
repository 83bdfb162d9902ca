// SPDX-License-Identifier: MIT
#include "transcript.h"

#include "file_modes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq::server {

namespace {
/// Lines waiting for the writer at most; past it lines are dropped, and counted.
constexpr qsizetype kMaxPendingBytes = 16 * 1024 * 1024;
/// A message longer than this goes in as its type, length and hash: floods of big messages must
/// not fill the disk.
constexpr qsizetype kMaxMessageBytes = 8192;
/// Up to this much per window the server thread writes lines itself; beyond it the writer
/// thread takes them.
constexpr qint64 kRateWindowMs = 100;
// At 64 KiB per 100 ms window, the server thread writes directly up to about 640 KiB per second.
constexpr qint64 kDirectBytesPerWindow = 64 * 1024;

// The list is built once, on the first call. Keys match exactly and case-sensitively, at any
// depth.
const QStringList& alwaysSecret()
{
    static const QStringList keys = {QStringLiteral("password"), QStringLiteral("old"),
                                     QStringLiteral("session"), QStringLiteral("cred")};
    return keys;
}

// Declared ahead because masked and maskedObject call each other.
QJsonValue masked(const QJsonValue& value, bool codesSecret);

QJsonObject maskedObject(const QJsonObject& object, bool codesSecret)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A secret key's value is replaced whole, whatever its type: an object under "password"
        // becomes "***" without being descended into.
        const bool secret =
            alwaysSecret().contains(it.key()) || (codesSecret && it.key() == QLatin1String("code"));
        out.insert(it.key(), secret ? QJsonValue(QStringLiteral("***")) : masked(it.value(), codesSecret));
    }
    return out;
}

QJsonValue masked(const QJsonValue& value, bool codesSecret)
{
    // Objects and arrays are rebuilt recursively; every other value is returned as it is.
    if (value.isObject())
        return maskedObject(value.toObject(), codesSecret);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray())
            out.append(masked(item, codesSecret));
        return out;
    }
    return value;
}
} // namespace

QJsonObject redacted(const QJsonObject& message)
{
    // "code" is a secret in the account messages; a lobby's join code is not.
    static const QStringList codeTypes = {QStringLiteral("register"), QStringLiteral("reset"),
                                          QStringLiteral("email_set"), QStringLiteral("code_sent")};
    // The choice is made once from the top-level "t" and holds at every depth. A message without
    // "t" gives an empty type, so its codes stay visible.
    return maskedObject(message, codeTypes.contains(message.value(QLatin1String("t")).toString()));
}

QString lineFingerprint(const QByteArray& line)
{
    // The first 16 hex characters of the SHA-256 digest, that is 64 bits.
    return QString::fromLatin1(QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex().left(16));
}

Transcript::~Transcript()
{
    close();
}

bool Transcript::openFile()
{
    const QByteArray native = QFile::encodeName(m_path);
    // O_APPEND makes each write land at the end of the file. The mode 0600 applies only when the
    // file is created, which is why fchmod follows for a file that already exists.
    m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    ::fchmod(m_fd, 0600);
    struct stat info
    {
    };
    // The size starts at the file's current length, so earlier contents count toward the limit. If
    // fstat fails, the size is taken as 0.
    m_size = ::fstat(m_fd, &info) == 0 ? static_cast<qint64>(info.st_size) : 0;
    return true;
}

bool Transcript::open(const QString& path, QString* error, qint64 maxBytes, int keep)
{
    close();
    // With an empty path m_open stays false, so enabled() is false and every recording call
    // returns at once.
    if (path.isEmpty())
        return true;
    m_path = path;
    m_maxBytes = maxBytes;
    m_keep = keep;
    if (!openFile()) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Older files of an earlier version may be readable by others.
    for (int i = 1; i <= m_keep; ++i) {
        const QString old = QStringLiteral("%1.%2").arg(m_path).arg(i);
        if (QFile::exists(old))
            makePrivate(old);
    }
    m_stop = false;
    m_open = true;
    // The thread starts last, after m_stop is reset and the file is open.
    m_writer = std::thread([this] { run(); });
    return true;
}

void Transcript::close()
{
    if (!m_open)
        return;
    {
        std::lock_guard lock(m_mutex);
        // m_stop is set under the lock so the writer's wait predicate cannot miss it.
        m_stop = true;
    }
    m_wake.notify_one();
    // run() returns only once m_pending is empty, so every buffered line is written before the
    // descriptor is closed.
    m_writer.join();
    m_open = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void Transcript::flush()
{
    if (!m_open)
        return;
    std::unique_lock lock(m_mutex);
    // Also waiting for m_writing to be false covers a direct write by the server thread as well as
    // the writer's batch.
    m_drained.wait(lock, [this] { return m_pending.isEmpty() && !m_writing; });
}

void Transcript::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The writer waits while m_writing is true, because a direct write in write() may hold the
        // file.
        m_wake.wait(lock, [this] { return (m_stop && !m_writing) || (!m_pending.isEmpty() && !m_writing); });
        if (m_pending.isEmpty()) {
            if (m_stop)
                return;
            continue;
        }
        QByteArray batch;
        // Swapping takes the whole buffer, so the server thread can keep appending while the batch
        // is written without the lock.
        batch.swap(m_pending);
        m_writing = true;
        lock.unlock();
        writeOut(batch);
        lock.lock();
        m_writing = false;
        // Waiters are told only when nothing arrived during the write; otherwise the loop takes
        // the new lines first.
        if (m_pending.isEmpty())
            m_drained.notify_all();
    }
}

bool Transcript::writeRaw(const char* data, qsizetype size)
{
    if (m_fd < 0)
        return false;
    while (size > 0) {
        // A partial write advances data by n and loops.
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        // On a zero return or a real error, the rest is given up. Bytes already written stay
        // counted in m_size.
        if (n <= 0) {
            // A full disk: the lines are lost, the server goes on.
            std::fprintf(stderr, "transcript: %s\n", std::strerror(errno));
            return false;
        }
        data += n;
        size -= n;
        m_size += n;
    }
    return true;
}

bool Transcript::writeOut(const QByteArray& bytes)
{
    // Whole lines only, and a new file where the next line would pass the limit.
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (m_fd < 0)
            return false;
        qsizetype end = bytes.size();
        // room is zero or negative once the file has reached the limit.
        const qint64 room = m_maxBytes - m_size;
        if (end - pos > room) {
            // This finds the last newline that still fits. For example, with m_maxBytes 100,
            // m_size 90 and 6-byte lines, room is 10 and the newline at index 5 is found, so 6
            // bytes are written (m_size becomes 96). Next, room is 4 and no newline fits, so the
            // file rotates and the line goes into the new file.
            qsizetype cut = room > 0 ? bytes.lastIndexOf('\n', pos + room - 1) : -1;
            if (cut < pos) {
                if (m_size > 0) {
                    rotate();
                    continue;
                }
                // A line longer than the limit goes into a file of its own.
                cut = bytes.indexOf('\n', pos);
                if (cut < 0)
                    cut = bytes.size() - 1;
            }
            end = cut + 1;
        }
        if (!writeRaw(bytes.constData() + pos, end - pos))
            return false;
        pos = end;
        // Rotating as soon as the limit is reached makes the next line start a fresh file.
        if (m_size >= m_maxBytes)
            rotate();
    }
    return true;
}

void Transcript::rotate()
{
    ::close(m_fd);
    m_fd = -1;
    if (m_keep <= 0) {
        QFile::remove(m_path);
    } else {
        // Example with keep 3: .3 is removed, then .2 becomes .3 and .1 becomes .2, and the file
        // becomes .1. Going downward means no rename overwrites a file not yet moved.
        QFile::remove(QStringLiteral("%1.%2").arg(m_path).arg(m_keep));
        for (int i = m_keep - 1; i >= 1; --i)
            QFile::rename(QStringLiteral("%1.%2").arg(m_path).arg(i),
                          QStringLiteral("%1.%2").arg(m_path).arg(i + 1));
        QFile::rename(m_path, m_path + QStringLiteral(".1"));
    }
    // openFile sets m_size from fstat again, which is 0 for the freshly created file.
    m_size = 0;
    if (!openFile())
        std::fprintf(stderr, "transcript: cannot start a new file: %s\n", std::strerror(errno));
}

void Transcript::write(QJsonObject line)
{
    if (!m_open)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Any "ts" key in the line is overwritten.
    line.insert(QStringLiteral("ts"), now);
    QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
    bytes += '\n';
    // A quiet server writes each line at once, so a line is on disk before the answer it
    // records reaches the player (the test scenarios read the file as they go). Past a rate
    // the lines go to the writer thread instead, and the server never waits for the disk.
    if (now - m_windowStartMs >= kRateWindowMs) {
        // The window fields are unlocked, so write() must be called from one thread only.
        m_windowStartMs = now;
        m_windowBytes = 0;
    }
    m_windowBytes += bytes.size();
    const bool quiet = m_windowBytes <= kDirectBytesPerWindow;
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        // The direct path needs an empty buffer and no pending drops, so a direct line never
        // overtakes buffered lines or the drop note. Taking m_writing makes the writer thread
        // wait.
        if (quiet && !m_writing && m_pending.isEmpty() && m_dropped == 0) {
            m_writing = true;
            lock.unlock();
            writeOut(bytes);
            lock.lock();
            m_writing = false;
            // Lines queued meanwhile, or a close in progress, need the writer. Otherwise flush()
            // waiters can go on.
            if (!m_pending.isEmpty() || m_stop)
                m_wake.notify_one();
            else
                m_drained.notify_all();
            return;
        }
        if (m_pending.size() + bytes.size() > kMaxPendingBytes) {
            // A dropped line is only counted; the note below reports the count once room returns.
            ++m_dropped;
            return;
        }
        if (m_dropped > 0) {
            // The note goes ahead of the first line after the gap and is not checked against the
            // buffer limit.
            const QJsonObject note{{QStringLiteral("dir"), QStringLiteral("event")},
                                   {QStringLiteral("event"), QStringLiteral("transcript_dropped")},
                                   {QStringLiteral("lines"), static_cast<qint64>(m_dropped)},
                                   {QStringLiteral("ts"), now}};
            m_pending += QJsonDocument(note).toJson(QJsonDocument::Compact) + '\n';
            m_dropped = 0;
        }
        wake = true;
        m_pending += bytes;
    }
    if (wake)
        m_wake.notify_one();
}

void Transcript::message(const char* dir, quint64 conn, const QJsonObject& message)
{
    if (!enabled())
        return;
    QJsonObject body = redacted(message);
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QJsonObject line{{QStringLiteral("dir"), QLatin1String(dir)},
                     {QStringLiteral("conn"), static_cast<qint64>(conn)}};
    // The size is measured after masking. The hash is of the masked text, and "t" is cut to 64
    // characters.
    if (text.size() > kMaxMessageBytes) {
        body = QJsonObject{{QStringLiteral("t"), message.value(QLatin1String("t")).toString().left(64)}};
        line.insert(QStringLiteral("bytes"), text.size());
        line.insert(QStringLiteral("hash"), lineFingerprint(text));
    }
    line.insert(QStringLiteral("msg"), body);
    write(line);
}

void Transcript::badLine(quint64 conn, const QByteArray& line)
{
    if (!enabled())
        return;
    // Never the bytes themselves: a broken line may still carry a password.
    write(QJsonObject{{QStringLiteral("dir"), QStringLiteral("in")},
                      {QStringLiteral("conn"), static_cast<qint64>(conn)},
                      {QStringLiteral("bad"), lineFingerprint(line)},
                      {QStringLiteral("bytes"), line.size()}});
}

void Transcript::event(quint64 conn, const QString& what, const QJsonObject& details)
{
    if (!enabled())
        return;
    QJsonObject line = details;
    // The fixed keys are inserted after the details, so they replace detail keys of the same name.
    line.insert(QStringLiteral("dir"), QStringLiteral("event"));
    line.insert(QStringLiteral("conn"), static_cast<qint64>(conn));
    line.insert(QStringLiteral("event"), what);
    write(line);
}

void Transcript::datagram(const char* dir, const QString& peer, const QJsonObject& message)
{
    if (!enabled())
        return;
    // The direction gets the "udp_" prefix, for example "udp_in".
    write(QJsonObject{{QStringLiteral("dir"), QStringLiteral("udp_") + QLatin1String(dir)},
                      {QStringLiteral("peer"), peer},
                      {QStringLiteral("msg"), redacted(message)}});
}

void Transcript::control(const QJsonObject& command)
{
    if (!enabled())
        return;
    write(QJsonObject{{QStringLiteral("dir"), QStringLiteral("control")},
                      {QStringLiteral("cmd"), redacted(command)}});
}

} // namespace kq::server
