// SPDX-License-Identifier: MIT
#include "core/machine_identity.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

using namespace kq;
using platform::NetworkInterface;

// Registers the vector type so that it can be used as a QTest data column.
Q_DECLARE_METATYPE(std::vector<NetworkInterface>)

class TestMachineIdentity : public QObject
{
    Q_OBJECT
private slots:
    void regions_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("region");
        // America maps to SA only for Argentina and Sao Paulo; the rest of America, US and Canada
        // map to USA. Asia is split by city into ASIA, ME and SEA.
        QTest::newRow("Cordoba") << "America/Argentina/Cordoba" << "SA";
        QTest::newRow("Sao Paulo") << "America/Sao_Paulo" << "SA";
        QTest::newRow("New York") << "America/New_York" << "USA";
        QTest::newRow("US/Pacific") << "US/Pacific" << "USA";
        QTest::newRow("Canada") << "Canada/Eastern" << "USA";
        QTest::newRow("Tokyo") << "Asia/Tokyo" << "ASIA";
        QTest::newRow("Dubai") << "Asia/Dubai" << "ME";
        QTest::newRow("Jerusalem") << "Asia/Jerusalem" << "ME";
        QTest::newRow("Manila") << "Asia/Manila" << "SEA";
        QTest::newRow("Saigon") << "Asia/Saigon" << "SEA";
        QTest::newRow("Indian") << "Indian/Maldives" << "ASIA";
        QTest::newRow("Berlin") << "Europe/Berlin" << "EU";
        QTest::newRow("Atlantic") << "Atlantic/Reykjavik" << "EU";
        QTest::newRow("Sydney") << "Australia/Sydney" << "OCE";
        QTest::newRow("Pacific") << "Pacific/Auckland" << "OCE";
        QTest::newRow("Lagos") << "Africa/Lagos" << "AF";
        // Zones with no rule, such as Antarctica or an empty string, fall back to EU.
        QTest::newRow("Troll") << "Antarctica/Troll" << "EU";
        QTest::newRow("empty") << "" << "EU";
        // Matching is case sensitive, so lowercase names also fall back to EU.
        QTest::newRow("case matters") << "europe/berlin" << "EU";
        QTest::newRow("case matters asia") << "asia/dubai" << "EU";
    }
    void regions()
    {
        QFETCH(QString, zone);
        QFETCH(QString, region);
        QCOMPARE(timeZoneRegionFor(zone), region);
    }

    void cpuFeatures_data()
    {
        QTest::addColumn<uint>("ecx");
        QTest::addColumn<QString>("missing");
        // These are the CPUID leaf 1 ECX bits for SSE3, SSSE3, CMPXCHG16B, SSE4.1, SSE4.2 and
        // POPCNT. Missing features are listed in that bit order, joined by ", ".
        const uint all = (1u << 0) | (1u << 9) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 23);
        QTest::newRow("all present") << all << "";
        QTest::newRow("no popcnt, no sse4.2") << (all & ~(1u << 23) & ~(1u << 20)) << "SSE4.2, POPCNT";
        QTest::newRow("none") << 0u << "SSE3, SSSE3, CMPXCHG16B, SSE4.1, SSE4.2, POPCNT";
        QTest::newRow("other bits ignored") << (all | 0x80000000u) << "";
    }
    void cpuFeatures()
    {
        QFETCH(uint, ecx);
        QFETCH(QString, missing);
        QCOMPARE(missingCpuFeaturesFor(ecx), missing);
    }

    void tooOldText()
    {
        QCOMPARE(cpuTooOldText("SSE4.2, POPCNT"),
                 QStringLiteral("this processor is too old for the game (it lacks SSE4.2, POPCNT)"));
    }

    void lanAddress_data()
    {
        QTest::addColumn<std::vector<NetworkInterface>>("interfaces");
        QTest::addColumn<QString>("address");
        const NetworkInterface lo{"lo", true, true, {"127.0.0.1"}, false};
        const NetworkInterface linkLocal{"eth0", true, false, {"169.254.3.4"}, false};
        const NetworkInterface down{"eth1", false, false, {"10.1.2.3"}, false};
        const NetworkInterface lan{"eth2", true, false, {"169.254.9.9", "192.168.5.6", "192.168.5.7"}, false};
        QTest::newRow("loopback and link-local only") << std::vector<NetworkInterface>{lo, linkLocal} << "127.0.0.1";
        QTest::newRow("down skipped") << std::vector<NetworkInterface>{lo, down} << "127.0.0.1";
        // Within the usable interface, the link-local address is skipped and the first remaining
        // address wins.
        QTest::newRow("first usable") << std::vector<NetworkInterface>{lo, linkLocal, down, lan} << "192.168.5.6";
        QTest::newRow("nothing") << std::vector<NetworkInterface>{} << "127.0.0.1";
    }
    void lanAddress()
    {
        QFETCH(std::vector<NetworkInterface>, interfaces);
        QFETCH(QString, address);
        QCOMPARE(localIpv4From(interfaces), address);
    }

    void wifiInterface()
    {
        const std::vector<NetworkInterface> interfaces{
            {"lo", true, true, {"127.0.0.1"}, false},
            {"enp3s0", true, false, {"192.168.5.6"}, false},
            {"wlp2s0", true, false, {"10.0.0.7", "10.0.0.8"}, true},
        };
        // Matches any address of the Wi-Fi interface, not only its first one. An unknown address
        // or an empty one gives false.
        QVERIFY(interfaceIsWifiFrom(interfaces, QStringLiteral("10.0.0.8")));
        QVERIFY(!interfaceIsWifiFrom(interfaces, QStringLiteral("192.168.5.6")));
        QVERIFY(!interfaceIsWifiFrom(interfaces, QStringLiteral("10.9.9.9")));
        QVERIFY(!interfaceIsWifiFrom(interfaces, QString()));
    }

    void machineIdHashing()
    {
        // An empty GUID gives an empty id. Otherwise the id is the SHA-256 of "kq:" plus the UTF-8
        // GUID, in hex, cut to 32 characters.
        QCOMPARE(machineIdFrom(QString()), QString());
        const QString guid = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash("kq:" + guid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        QCOMPARE(machineIdFrom(guid), expected);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(machineIdFrom(guid)).hasMatch());
        // This machine: either empty or the right shape, and stable between calls.
        const QString here = machineId();
        QVERIFY(here.isEmpty() || QRegularExpression("^[0-9a-f]{32}$").match(here).hasMatch());
        QCOMPARE(machineId(), here);
    }

    void adaptersSkipSoftware()
    {
        const std::vector<platform::GraphicsAdapter> adapters = {
            {0, "Virtual framebuffer", true}, {1, "Radeon RX 7600", false}, {2, "vkms", true}};
        // Adapters flagged as software are dropped. The rest come back as index and name pairs.
        const auto list = graphicsAdaptersFrom(adapters);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().first, 1);
        QCOMPARE(list.first().second, QStringLiteral("Radeon RX 7600"));
    }

    void systemQueriesAnswer()
    {
        // These run against the real system: a region and an address must always be found, and the
        // adapter and CPU queries only have to return.
        QVERIFY(!timeZoneRegion().isEmpty());
        QVERIFY(!localIpv4().isEmpty());
        graphicsAdapters(); // must not crash on a machine without adapters
        missingCpuFeatures();
    }
};

QTEST_GUILESS_MAIN(TestMachineIdentity)
#include "tst_machine_identity.moc"
