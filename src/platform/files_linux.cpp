// SPDX-License-Identifier: MIT
// Bounded, non-blocking reads of small files that another program writes (the game's status
// file and log): the writer may leave anything in the file's place.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq::platform {

namespace {
/// Closes the descriptor when the read is over, whichever way it ends.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

FileRead readOpen(const std::string& path, std::int64_t offset, std::int64_t limit, std::int64_t maxSize)
{
    FileRead out;
    // O_NONBLOCK makes the open of a FIFO without a writer return at once instead of waiting.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        return out;
    struct stat info = {};
    if (::fstat(file.fd, &info) != 0)
        return out;
    if (!S_ISREG(info.st_mode)) {
        out.result = FileRead::Result::NotRegular;
        return out;
    }
    out.size = static_cast<std::int64_t>(info.st_size);
    if (maxSize >= 0 && out.size > maxSize) {
        out.result = FileRead::Result::TooLarge;
        return out;
    }
    out.result = FileRead::Result::Read;
    if (offset < 0 || limit <= 0 || offset >= out.size)
        return out;
    const std::int64_t want = std::min(limit, out.size - offset);
    out.data.resize(static_cast<std::size_t>(want));
    std::int64_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(file.fd, out.data.data() + got, static_cast<std::size_t>(want - got),
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the file shrank while it was read: keep what there is
        got += n;
    }
    out.data.resize(static_cast<std::size_t>(got));
    return out;
}
} // namespace

FileRead readRegularFile(const std::string& path, std::int64_t offset, std::int64_t limit)
{
    return readOpen(path, offset, limit, -1);
}

FileRead readWholeSmallFile(const std::string& path, std::int64_t maxSize)
{
    return readOpen(path, 0, maxSize, maxSize);
}

namespace {
bool absoluteFolder(const char* path)
{
    if (!path || path[0] != '/')
        return false;
    struct stat info = {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

std::string userHomeFolder()
{
    // "HOME" unset or empty would make every per-user path relative to "/".
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    const std::string folder = found->pw_dir ? found->pw_dir : "";
    if (folder.empty() || folder == "/" || !absoluteFolder(folder.c_str()))
        return {};
    return folder;
}

std::string userConfigFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return config;
    const std::string home = userHomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

} // namespace kq::platform
