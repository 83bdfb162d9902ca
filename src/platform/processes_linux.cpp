// SPDX-License-Identifier: MIT
// Processes on Linux: /proc for listing, signals for ending, PR_SET_PDEATHSIG and process
// groups in place of a job object.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kq::platform {

namespace {

std::string readLink(const std::string& path)
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    // A replaced or deleted image keeps its old path with this mark.
    static const std::string deleted = " (deleted)";
    if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0)
        buf.resize(buf.size() - deleted.size());
    return buf;
}

/// The text of "/proc/<pid>/stat" after the command name (which sits in parentheses and may
/// itself hold blanks or parentheses): the state, then the parent and the rest. Read with plain
/// system calls: the start scans every process with it.
std::string statAfterName(int pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return {};
    const std::string_view line(buf, static_cast<size_t>(n));
    const size_t close = line.rfind(')');
    return close == std::string_view::npos ? std::string() : std::string(line.substr(close + 1));
}

int parentOf(int pid)
{
    // " S 1234 ...": the state, then the parent.
    const std::string rest = statAfterName(pid);
    if (rest.size() < 4)
        return 0;
    return std::atoi(rest.c_str() + 3);
}

char processState(int pid)
{
    const std::string rest = statAfterName(pid);
    return rest.size() >= 2 ? rest[1] : 0;
}

} // namespace

std::vector<ProcessInfo> listProcesses()
{
    std::vector<ProcessInfo> result;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return result;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        ProcessInfo info;
        info.pid = static_cast<int>(pid);
        info.parentPid = parentOf(info.pid);
        info.executablePath = readLink("/proc/" + std::string(entry->d_name) + "/exe");
        result.push_back(std::move(info));
    }
    ::closedir(dir);
    return result;
}

bool terminateProcess(int pid)
{
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

bool processAlive(int pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

bool waitForProcessEnd(int pid, int timeoutMs)
{
    if (!processAlive(pid))
        return true;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        // The descriptor becomes readable when the process ends.
        pollfd entry{fd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        ::close(fd);
        return ready > 0 || !processAlive(pid);
    }
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        ::usleep(100 * 1000);
        if (!processAlive(pid))
            return true;
    }
    return !processAlive(pid);
}

std::optional<std::string> processEnvironmentValue(int pid, const std::string& name)
{
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!env)
        return std::nullopt;
    const std::string prefix = name + "=";
    std::string entry;
    while (std::getline(env, entry, '\0')) {
        if (entry.compare(0, prefix.size(), prefix) == 0)
            return entry.substr(prefix.size());
    }
    return std::nullopt;
}

std::string currentExecutablePath()
{
    return readLink("/proc/self/exe");
}

int currentProcessId()
{
    return static_cast<int>(::getpid());
}

void tieChildToParent(int parentPid)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The launcher may have died between fork and prctl; the death signal would never come.
    if (::getppid() != parentPid)
        ::_exit(1);
}

void killProcessGroup(int pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

std::optional<std::uint32_t> windowsCodeForSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS:
        return 0xC0000005u;
    case SIGILL:
        return 0xC000001Du;
    case SIGFPE:
        return 0xC0000094u;
    case SIGABRT:
        return 0x00000003u;
    case SIGTRAP:
        return 0x80000003u;
    default:
        return std::nullopt;
    }
}

std::string userName()
{
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    if (const char* login = ::getlogin(); login && *login)
        return login;
    return "player";
}

} // namespace kq::platform
