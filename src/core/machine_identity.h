// SPDX-License-Identifier: MIT
// Small stateless queries about this PC. Each overload taking its input is the rule itself; the
// one without arguments asks the system every time (nothing is cached).
#pragma once

#include "platform/platform.h"

#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <vector>

namespace kq {

/// First 32 hex digits of SHA-256("kq:" + guid); empty for an empty guid.
QString machineIdFrom(const QString& guid);
QString machineId();

/// Matchmaking region of an IANA zone id ("Europe/Berlin" -> "EU").
QString timeZoneRegionFor(const QString& zoneId);
QString timeZoneRegion();

/// Names of the processor features the game needs and leaf 1 ECX lacks, joined by ", ".
QString missingCpuFeaturesFor(std::uint32_t ecx);
QString missingCpuFeatures();
/// "this processor is too old for the game (it lacks %1)"
QString cpuTooOldText(const QString& missing);

/// First IPv4 address that is not link-local on an up, non-loopback interface; "127.0.0.1".
QString localIpv4From(const std::vector<platform::NetworkInterface>& interfaces);
QString localIpv4();
/// True when the interface that owns this IPv4 address is a Wi-Fi interface; false for a null
/// address or one no interface owns.
bool interfaceIsWifiFrom(const std::vector<platform::NetworkInterface>& interfaces, const QString& address);
bool interfaceIsWifi(const QString& address);

/// (adapter index, description) of every hardware adapter.
QList<QPair<int, QString>> graphicsAdaptersFrom(const std::vector<platform::GraphicsAdapter>& adapters);
QList<QPair<int, QString>> graphicsAdapters();

} // namespace kq
