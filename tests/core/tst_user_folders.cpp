// SPDX-License-Identifier: MIT
// The user's home and configuration folders when the environment does not name them: never the
// file system's root.
#include "platform/platform.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

using namespace kq;

// Checks userHomeFolder and userConfigFolder under set, unset, empty and relative HOME and
// XDG_CONFIG_HOME values.
class TestUserFolders : public QObject
{
    Q_OBJECT
private slots:
    void folders_data();
    void folders();
};

void TestUserFolders::folders_data()
{
    QTest::addColumn<QString>("home"); // "<unset>" removes the variable
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("fromDatabase"); // the home folder comes from the user database
    // "<tmp>" is replaced by the temporary folder's path before the variable is set.
    QTest::newRow("home set") << "<tmp>" << "<unset>" << false;
    QTest::newRow("home unset") << "<unset>" << "<unset>" << true;
    QTest::newRow("home empty") << "" << "<unset>" << true;
    // A relative HOME is treated like a missing one: the home comes from the user database.
    QTest::newRow("home relative") << "somewhere" << "<unset>" << true;
    // The configuration folder comes from XDG_CONFIG_HOME even though the home folder has to come
    // from the database.
    QTest::newRow("config set, home unset") << "<unset>" << "<tmp>/cfg" << true;
    // A relative XDG_CONFIG_HOME is ignored and the folder becomes the home folder plus
    // "/.config".
    QTest::newRow("config relative") << "<tmp>" << "cfg" << false;
}

void TestUserFolders::folders()
{
    QFETCH(QString, home);
    QFETCH(QString, config);
    QFETCH(bool, fromDatabase);
    QTemporaryDir tmp;
    // The old values are put back before any comparison, because a failing QCOMPARE returns at
    // once and would leave the environment changed for later rows.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto apply = [&tmp](const char* name, QString value) {
        if (value == QLatin1String("<unset>")) {
            qunsetenv(name);
            return;
        }
        value.replace(QLatin1String("<tmp>"), tmp.path());
        qputenv(name, value.toUtf8());
    };
    apply("HOME", home);
    apply("XDG_CONFIG_HOME", config);

    const struct passwd* user = ::getpwuid(::getuid());
    const std::string database = user && user->pw_dir ? user->pw_dir : "";
    // A database home that is empty, "/" or not an existing folder counts as unusable, and then
    // the expected home is the empty string rather than the root.
    const bool usable = !database.empty() && database != "/" && QDir(QString::fromStdString(database)).exists();
    const std::string expectedHome =
        fromDatabase ? (usable ? database : std::string()) : tmp.path().toStdString();
    const std::string gotHome = platform::userHomeFolder();
    const std::string gotConfig = platform::userConfigFolder();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    // An absent XDG_CONFIG_HOME reads back as empty; it is removed again instead of being left set
    // to the empty string.
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");

    QCOMPARE(QString::fromStdString(gotHome), QString::fromStdString(expectedHome));
    QVERIFY(gotHome != "/");
    // Example: with config "cfg" and HOME set to the temporary folder, the expectation is that
    // folder plus "/.config".
    const std::string expectedConfig = config.startsWith(QLatin1String("<tmp>"))
                                           ? tmp.path().toStdString() + "/cfg"
                                           : (expectedHome.empty() ? std::string() : expectedHome + "/.config");
    QCOMPARE(QString::fromStdString(gotConfig), QString::fromStdString(expectedConfig));
    // A configuration folder starting with "/.config" would mean an empty home was joined to the
    // suffix.
    QVERIFY(gotConfig.rfind("/.config", 0) != 0);
}

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_user_folders.moc"
