// SPDX-License-Identifier: MIT
#include "machine_identity.h"

#include <QCryptographicHash>
#include <QStringList>

namespace kq {

QString machineIdFrom(const QString& guid)
{
    // An empty guid gives an empty id instead of a hash of the prefix alone, so a machine whose
    // guid is unknown gets no id at all.
    if (guid.isEmpty())
        return {};
    // The guid's UTF-8 bytes follow the "kq:" prefix. The 32-byte digest becomes 64 hex digits,
    // and the first 32 of them (128 bits) are kept.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray("kq:") + guid.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

QString machineId()
{
    return machineIdFrom(QString::fromStdString(platform::machineGuid()));
}

QString timeZoneRegionFor(const QString& zone)
{
    // One region name and the zone-id prefixes that map to it.
    struct Group
    {
        const char* region;
        std::initializer_list<const char*> prefixes;
    };
    // Order matters: the specific South American and Asian zones come before the broad
    // "America/" and "Asia/" prefixes.
    static const Group groups[] = {
        {"SA",
         {"America/Sao_Paulo", "America/Argentina", "America/Buenos_Aires", "America/Santiago", "America/Bogota",
          "America/Lima", "America/Caracas", "America/Montevideo", "America/Asuncion", "America/La_Paz",
          "America/Guayaquil", "America/Manaus", "America/Bahia", "America/Fortaleza", "America/Recife",
          "America/Belem", "America/Cayenne", "America/Paramaribo", "America/Guyana"}},
        {"ME",
         {"Asia/Dubai", "Asia/Riyadh", "Asia/Qatar", "Asia/Kuwait", "Asia/Bahrain", "Asia/Muscat", "Asia/Aden",
          "Asia/Tehran", "Asia/Baghdad", "Asia/Jerusalem", "Asia/Tel_Aviv", "Asia/Gaza", "Asia/Hebron",
          "Asia/Amman", "Asia/Beirut", "Asia/Damascus"}},
        {"SEA",
         {"Asia/Singapore", "Asia/Kuala_Lumpur", "Asia/Kuching", "Asia/Bangkok", "Asia/Jakarta", "Asia/Pontianak",
          "Asia/Makassar", "Asia/Jayapura", "Asia/Manila", "Asia/Ho_Chi_Minh", "Asia/Saigon", "Asia/Phnom_Penh",
          "Asia/Vientiane", "Asia/Yangon", "Asia/Rangoon", "Asia/Brunei", "Asia/Dili"}},
        {"EU", {"Europe/", "Atlantic/"}},
        {"USA", {"America/", "US/", "Canada/"}},
        {"ASIA", {"Asia/", "Indian/"}},
        {"OCE", {"Australia/", "Pacific/"}},
        {"AF", {"Africa/"}},
    };
    // Groups and their prefixes are tried in table order, and the first match wins. "America/Lima"
    // hits the SA list before "America/" is reached, while "America/Chicago" falls through to USA.
    // Matching is case-sensitive, so "europe/Paris" matches nothing.
    for (const Group& group : groups) {
        for (const char* prefix : group.prefixes) {
            if (zone.startsWith(QLatin1String(prefix), Qt::CaseSensitive))
                return QLatin1String(group.region);
        }
    }
    // A zone that no prefix covers, such as "UTC", "Etc/GMT+3" or an empty id, falls back to EU.
    return QStringLiteral("EU");
}

QString timeZoneRegion()
{
    return timeZoneRegionFor(QString::fromStdString(platform::systemTimeZoneId()));
}

QString missingCpuFeaturesFor(std::uint32_t ecx)
{
    // Each pair is a bit position in leaf 1 ECX and the name reported when that bit is clear.
    static const std::pair<int, const char*> features[] = {
        {0, "SSE3"}, {9, "SSSE3"}, {13, "CMPXCHG16B"}, {19, "SSE4.1"}, {20, "SSE4.2"}, {23, "POPCNT"}};
    QStringList missing;
    for (const auto& [bit, name] : features) {
        // For example, an ecx with only bits 0 and 9 set gives "CMPXCHG16B, SSE4.1, SSE4.2,
        // POPCNT". With all six bits set, the result is an empty string.
        if ((ecx & (1u << bit)) == 0)
            missing << QLatin1String(name);
    }
    return missing.join(QStringLiteral(", "));
}

QString missingCpuFeatures()
{
    return missingCpuFeaturesFor(platform::cpuFeatureLeaf1Ecx());
}

QString cpuTooOldText(const QString& missing)
{
    return QStringLiteral("this processor is too old for the game (it lacks %1)").arg(missing);
}

QString localIpv4From(const std::vector<platform::NetworkInterface>& interfaces)
{
    // Interfaces are taken in the platform's listing order, and the first address that qualifies
    // is returned.
    for (const auto& iface : interfaces) {
        if (!iface.up || iface.loopback)
            continue;
        for (const std::string& address : iface.ipv4Addresses) {
            // rfind at position 0 only tests the prefix, so self-assigned 169.254.x.x addresses
            // are skipped.
            if (address.rfind("169.254.", 0) == 0)
                continue;
            return QString::fromStdString(address);
        }
    }
    // With no usable address the result is loopback, never an empty string.
    return QStringLiteral("127.0.0.1");
}

QString localIpv4()
{
    return localIpv4From(platform::listNetworkInterfaces());
}

bool interfaceIsWifiFrom(const std::vector<platform::NetworkInterface>& interfaces, const QString& address)
{
    if (address.isEmpty())
        return false;
    const std::string wanted = address.toStdString();
    // The address is compared as an exact string, and the first interface that lists it decides
    // the answer.
    for (const auto& iface : interfaces) {
        for (const std::string& own : iface.ipv4Addresses) {
            if (own == wanted)
                return iface.wireless;
        }
    }
    return false;
}

bool interfaceIsWifi(const QString& address)
{
    return interfaceIsWifiFrom(platform::listNetworkInterfaces(), address);
}

QList<QPair<int, QString>> graphicsAdaptersFrom(const std::vector<platform::GraphicsAdapter>& adapters)
{
    QList<QPair<int, QString>> result;
    for (const auto& adapter : adapters) {
        // Software adapters are dropped but the platform's own index is kept, so the returned
        // indexes can have gaps.
        if (!adapter.software)
            result.append({adapter.index, QString::fromStdString(adapter.description)});
    }
    return result;
}

QList<QPair<int, QString>> graphicsAdapters()
{
    return graphicsAdaptersFrom(platform::listGraphicsAdapters());
}

} // namespace kq
