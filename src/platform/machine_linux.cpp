// SPDX-License-Identifier: MIT
// Machine facts on Linux: the machine id file, CPUID, DRM devices, getifaddrs, the zone link.
#include "platform.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cpuid.h>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq::platform {

namespace {
/// Wireless drivers publish a "wireless" folder (or the "phy80211" link) under the interface.
bool isWirelessInterface(const std::string& name)
{
    // Refuses any name that, joined to "/sys/class/net/", could point outside that folder's own
    // entries (a slash, "." or ".."); an empty name is refused the same way.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    const std::string base = "/sys/class/net/" + name;
    return ::access((base + "/wireless").c_str(), F_OK) == 0 || ::access((base + "/phy80211").c_str(), F_OK) == 0;
}

// Empty when the file is missing or unreadable. getline already drops the newline, so the loop
// trims trailing carriage returns and blanks, e.g. "abc \r" becomes "abc".
std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n'))
        line.pop_back();
    return line;
}

// Holds at most 4095 bytes of target. Empty when the path is not a link or cannot be read. The
// buffer is cut to the returned length because readlink writes no terminator.
std::string readLinkText(const std::string& path)
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// In pci.ids a vendor line is four hex digits, two blanks and the name (hence substr(6)). A device
// line adds a leading tab (hence substr(7)); subsystem lines start with two tabs and are skipped.
// The scan stops at the first vendor line after the matching vendor's block. A known vendor with
// an unknown device gives "Vendor device 1234". The second database is read only when the first is
// missing or lacks the vendor.
std::string pciName(const std::string& vendor, const std::string& device)
{
    // The PCI id database, when installed, turns ids into the names players know.
    for (const char* db : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        std::ifstream in(db);
        if (!in)
            continue;
        std::string line, vendorName;
        bool inVendor = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            if (line[0] != '\t') {
                inVendor = line.compare(0, 4, vendor) == 0;
                if (inVendor)
                    vendorName = line.size() > 6 ? line.substr(6) : std::string();
                else if (!vendorName.empty())
                    break;
                continue;
            }
            if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, device) == 0)
                return vendorName + " " + line.substr(7);
        }
        if (!vendorName.empty())
            return vendorName + " device " + device;
    }
    return {};
}
} // namespace

// The first non-empty id wins, so the systemd file takes precedence over the D-Bus copy.
std::string machineGuid()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = readFirstLine(path);
        if (!id.empty())
            return id;
    }
    return {};
}

// __get_cpuid fails, and the result is 0, when the processor does not report leaf 1.
std::uint32_t cpuFeatureLeaf1Ecx()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    return ecx;
}

// Cards are sorted by their number, not their name, so "card10" follows "card2". The index is the
// position after sorting, so card0 and card2 become 0 and 1.
std::vector<GraphicsAdapter> listGraphicsAdapters()
{
    std::vector<std::pair<int, std::string>> cards;
    if (DIR* dir = ::opendir("/sys/class/drm")) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // "card0" is an adapter; "card0-HDMI-A-1" is one of its outputs.
            if (name.rfind("card", 0) != 0 || name.size() == 4 ||
                !std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            // The digits were checked above, so atoi reads the whole number.
            cards.emplace_back(std::atoi(name.c_str() + 4), name);
        }
        ::closedir(dir);
    }
    std::sort(cards.begin(), cards.end());

    std::vector<GraphicsAdapter> result;
    int index = 0;
    for (const auto& [number, name] : cards) {
        const std::string device = "/sys/class/drm/" + name + "/device";
        std::string driver = readLinkText(device + "/driver");
        // The driver link ends in the driver's folder, whose name is kept. When the link is
        // unreadable, npos + 1 wraps to 0 and the result stays empty.
        driver = driver.substr(driver.find_last_of('/') + 1);
        // Sysfs writes ids as "0x10de"; the prefix is dropped to match pci.ids, giving "10de".
        auto hex = [](std::string v) { return v.rfind("0x", 0) == 0 ? v.substr(2) : v; };
        const std::string vendorId = hex(readFirstLine(device + "/vendor"));
        const std::string deviceId = hex(readFirstLine(device + "/device"));
        GraphicsAdapter adapter;
        adapter.index = index++;
        adapter.description = pciName(vendorId, deviceId);
        if (adapter.description.empty())
            adapter.description = (driver.empty() ? std::string("graphics adapter") : driver) +
                                  (vendorId.empty() ? std::string() : " (" + vendorId + ":" + deviceId + ")");
        // Virtual and framebuffer-only devices render in software.
        adapter.software = driver == "vgem" || driver == "vkms" || driver == "simpledrm" ||
                           driver == "simple-framebuffer" || driver == "efi-framebuffer";
        result.push_back(std::move(adapter));
    }
    return result;
}

// getifaddrs yields one entry per address, so entries are grouped by name. The flags and the
// wireless test come from an interface's first entry. Only IPv4 addresses are kept.
std::vector<NetworkInterface> listNetworkInterfaces()
{
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name)
            continue;
        auto found = std::find_if(result.begin(), result.end(),
                                  [&](const NetworkInterface& i) { return i.name == it->ifa_name; });
        if (found == result.end()) {
            NetworkInterface entry;
            entry.name = it->ifa_name;
            entry.up = (it->ifa_flags & IFF_UP) != 0;
            entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
            entry.wireless = isWirelessInterface(entry.name);
            result.push_back(entry);
            found = result.end() - 1;
        }
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            sockaddr_in address{};
            // ifa_addr is a generic sockaddr pointer; the bytes are copied into a sockaddr_in
            // rather than read through a cast.
            std::copy_n(reinterpret_cast<const char*>(it->ifa_addr), sizeof address,
                        reinterpret_cast<char*>(&address));
            if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
                found->ipv4Addresses.emplace_back(text);
        }
    }
    ::freeifaddrs(list);
    return result;
}

// TZ=":Europe/Berlin" or "/usr/share/zoneinfo/Europe/Berlin" both give "Europe/Berlin". A TZ
// without a slash (other than "UTC") falls through to the /etc/localtime link and then
// /etc/timezone. The 9 is the length of "zoneinfo/".
std::string systemTimeZoneId()
{
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string id = tz[0] == ':' ? tz + 1 : tz;
        const auto zoneinfo = id.find("zoneinfo/");
        if (zoneinfo != std::string::npos)
            id = id.substr(zoneinfo + 9);
        if (id.find('/') != std::string::npos || id == "UTC")
            return id;
    }
    const std::string link = readLinkText("/etc/localtime");
    const auto zoneinfo = link.find("zoneinfo/");
    if (zoneinfo != std::string::npos)
        return link.substr(zoneinfo + 9);
    return readFirstLine("/etc/timezone");
}

// Connecting a datagram socket only selects a route, and getsockname then reports the source
// address chosen for it. A malformed address or a failed connect gives an empty result.
std::string localAddressToward(const std::string& ipv4, unsigned short port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1)
        return {};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    std::string result;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            result = text;
    }
    ::close(fd);
    return result;
}

// Always false in this Linux build.
bool runningUnderWine()
{
    return false;
}

} // namespace kq::platform
