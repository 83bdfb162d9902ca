// SPDX-License-Identifier: MIT
#include "own_network.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq::test {

namespace {

// Set only by enterOwnNetworkNamespace(), and true only when loopback came up as well.
bool g_ownNamespace = false;

bool writeProcFile(const char* path, const QByteArray& text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return QStringLiteral("no socket to configure loopback: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ifreq request{};
    // The zero-initialised request and a copy of at most IFNAMSIZ - 1 bytes keep the name
    // null-terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = QStringLiteral("cannot read the flags of lo");
    } else {
        // Reading the flags first keeps lo's other flags as they were.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            error = QStringLiteral("cannot bring lo up: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return error;
}

} // namespace

QString enterOwnNetworkNamespace()
{
    // When a plain network namespace is refused, a user namespace is created together with it, and
    // the network namespace is then owned by that user namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        // Read before unshare, because the maps below must name the ids as seen from outside.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return QStringLiteral("no network namespace of its own (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // setgroups is denied before gid_map is written, as the kernel requires of an unprivileged
        // writer. Each map makes id 0 inside stand for the caller's own id.
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
            return QStringLiteral("cannot map the user into its namespace");
    }
    const QString error = bringLoopbackUp();
    g_ownNamespace = error.isEmpty();
    return error;
}

bool inOwnNetworkNamespace()
{
    return g_ownNamespace;
}

} // namespace kq::test
