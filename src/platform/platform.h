// SPDX-License-Identifier: MIT
// The operating-system layer. Everything the launcher needs from the OS goes through these
// declarations, with plain C++ types at the boundary so that a Windows implementation can sit
// beside the Linux one. Each function says what it does; none of them throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kq::platform {

// ---- processes -------------------------------------------------------------------------

struct ProcessInfo
{
    int pid = 0;
    int parentPid = 0;
    std::string executablePath; ///< full path of the running image, empty when unreadable
};

/// Every process of this user whose executable path could be read (other users' processes
/// may show up with an empty path; callers skip those).
std::vector<ProcessInfo> listProcesses();

/// Ends the process at once. Returns false when it could not be signalled.
bool terminateProcess(int pid);

/// True while a process with that id exists (a zombie counts as ended).
bool processAlive(int pid);

/// Sleeps until the process has ended or timeoutMs passed, without waking meanwhile where
/// the system allows it (else it looks every 100 ms). True when the process has ended.
bool waitForProcessEnd(int pid, int timeoutMs);

/// The value of one environment variable of another process of this user, if readable.
std::optional<std::string> processEnvironmentValue(int pid, const std::string& name);

/// Full path of this process's executable.
std::string currentExecutablePath();

int currentProcessId();

/// Called in a freshly forked child before it executes its program: the child becomes the
/// leader of its own process group and receives SIGKILL when the launcher (parentPid) dies.
/// Async-signal-safe. If the launcher is already gone the child exits at once.
void tieChildToParent(int parentPid);

/// Ends a child and every process of its process group.
void killProcessGroup(int pid);

/// Windows exit code of a process that died of a signal (SIGSEGV -> 0xC0000005 ...);
/// nullopt for signals without a Windows counterpart.
std::optional<std::uint32_t> windowsCodeForSignal(int signalNumber);

// ---- single instance -------------------------------------------------------------------

/// A system-wide named lock held until release or process death (never left stale).
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(std::string name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    /// One attempt; true when this process now holds the lock (or already did).
    bool tryAcquire();
    void release();
    bool held() const { return m_fd >= 0; }

private:
    std::string m_name;
    int m_fd = -1;
};

// ---- registry stand-in -----------------------------------------------------------------

/// Writes a text value under a per-user key ("HKEY_CURRENT_USER\\Software\\...").
bool setUserRegistryValue(const std::string& keyPath, const std::string& name, const std::string& value);
std::optional<std::string> userRegistryValue(const std::string& keyPath, const std::string& name);

// ---- machine -----------------------------------------------------------------------------

/// The machine's stable identity (MachineGuid on Windows, the machine id file here), or empty.
std::string machineGuid();

/// ECX of processor feature leaf 1.
std::uint32_t cpuFeatureLeaf1Ecx();

struct GraphicsAdapter
{
    int index = 0;
    std::string description;
    bool software = false;
};
/// Adapters in enumeration order, software ones included and marked.
std::vector<GraphicsAdapter> listGraphicsAdapters();

struct NetworkInterface
{
    std::string name;
    bool up = false;
    bool loopback = false;
    std::vector<std::string> ipv4Addresses; ///< dotted, in the system's order
    bool wireless = false; ///< a Wi-Fi interface
};
std::vector<NetworkInterface> listNetworkInterfaces();
/// The local IPv4 address the system would send from to reach this IPv4 address (a connected
/// datagram socket; nothing is sent). Empty when there is no route.
std::string localAddressToward(const std::string& ipv4, unsigned short port);

/// IANA identifier of the system time zone ("Europe/Berlin"), empty when unknown.
std::string systemTimeZoneId();

/// True when the process runs under Wine (never on native Linux).
bool runningUnderWine();

struct Monitor
{
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
};
/// Monitors as the display server reports them, usable before the GUI framework starts.
/// Empty when no display is reachable.
std::vector<Monitor> listMonitors();

/// Login name of the user running the launcher.
std::string userName();

// ---- files --------------------------------------------------------------------------------

/// What a bounded read of a small file found.
struct FileRead
{
    enum class Result
    {
        Read,       ///< data holds up to the asked number of bytes from the offset
        Missing,    ///< no such file, or it could not be opened
        NotRegular, ///< a pipe, a device, a directory, a socket: refused before any byte was read
        TooLarge    ///< larger than the caller accepts (readWholeSmallFile only); nothing read
    };
    Result result = Result::Missing;
    std::string data;
    std::int64_t size = 0; ///< the file's size when it was opened
};

/// Up to limit bytes of a regular file from offset. Never waits: the file is opened
/// non-blocking and anything but a regular file is refused after the open, so a pipe or a
/// device put in the file's place cannot stall or flood the caller.
FileRead readRegularFile(const std::string& path, std::int64_t offset, std::int64_t limit);

/// The whole of a regular file when it is at most maxSize bytes; TooLarge (and nothing read)
/// otherwise. Same non-blocking rules as readRegularFile.
FileRead readWholeSmallFile(const std::string& path, std::int64_t maxSize);

// ---- the user's folders -------------------------------------------------------------------

/// The user's home folder: "HOME" when it names an absolute folder, else the one the user
/// database gives this user when that folder exists and is not the file system's root. Empty
/// when there is none: the caller refuses rather than writing under "/".
std::string userHomeFolder();

/// Where per-user configuration goes: "XDG_CONFIG_HOME" when absolute, else ".config" in
/// userHomeFolder(); empty when there is no home folder.
std::string userConfigFolder();

// ---- fonts ---------------------------------------------------------------------------------

/// Loads the system's font configuration (on Linux, fontconfig's files and caches), which the
/// first text measured would otherwise load on the GUI thread. Any thread, before or beside
/// the application object; the first call does the work, later ones return at once.
void loadFontConfiguration();

// ---- crash report ------------------------------------------------------------------------

/// Installs the fatal-signal handler that appends a report with a stack walk to reportPath,
/// then lets the process die the way it would have.
void installCrashHandler(const std::string& reportPath);
/// Opens the stack-walk and debug-information libraries the crash report uses; they are not
/// loaded at start. Called once the window is up (any thread); a crash before that opens them
/// itself.
void prepareCrashReport();

} // namespace kq::platform

namespace kq::platform {
/// Asks the window manager to draw the title bar of a top-level window dark.
void requestDarkTitleBar(unsigned long nativeWindowId);
} // namespace kq::platform
