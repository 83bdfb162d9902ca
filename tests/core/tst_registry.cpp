// SPDX-License-Identifier: MIT
// The registry stand-in: values read back as written, and a value written again unchanged
// leaves the file alone (every start writes the launcher's entry).
#include "platform/platform.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kq;

class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void writtenOnlyWhenChanged()
    {
        QTemporaryDir tmp;
        qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
        const std::string key = "HKEY_CURRENT_USER\\Software\\KQDudazeDezava\\Launchers";
        const QByteArray file = (tmp.path() + QStringLiteral("/torvak-registry/HKEY_CURRENT_USER.ini")).toLocal8Bit();
        const auto inode = [&file] {
            struct stat info{};
            return ::stat(file.constData(), &info) == 0 ? info.st_ino : ino_t(0);
        };

        QVERIFY(!platform::userRegistryValue(key, "kq"));
        QVERIFY(platform::setUserRegistryValue(key, "kq", "/opt/torvak/launcher"));
        QCOMPARE(platform::userRegistryValue(key, "kq").value_or(""), std::string("/opt/torvak/launcher"));
        const ino_t first = inode();
        QVERIFY(first != 0);

        // The same value again: the file is not replaced.
        QVERIFY(platform::setUserRegistryValue(key, "kq", "/opt/torvak/launcher"));
        QCOMPARE(inode(), first);

        // A new value is written (atomically, so as a new file).
        QVERIFY(platform::setUserRegistryValue(key, "kq", "/home/ann/torvak/launcher"));
        QVERIFY(inode() != first);
        QCOMPARE(platform::userRegistryValue(key, "kq").value_or(""), std::string("/home/ann/torvak/launcher"));
    }
};

QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
