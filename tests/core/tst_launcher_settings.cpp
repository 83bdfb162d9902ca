// SPDX-License-Identifier: MIT
#include "core/launcher_settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kq;

namespace {
// Builds a fixed context so that loads are repeatable. The user is Ann, the time-zone region is
// SEA, and the client-id generator always returns one constant, which the first-start test
// compares against.
SettingsContext context(int instance = 1)
{
    SettingsContext ctx;
    ctx.instance = instance;
    ctx.osUserName = QStringLiteral("Ann");
    ctx.timeZoneRegion = QStringLiteral("SEA");
    ctx.newClientId = [] { return QStringLiteral("11111111-2222-3333-4444-555555555555"); };
    return ctx;
}

// Writes a [General] header followed by the body. An empty body leaves only the header, so every
// key falls back to its default.
QString iniWith(const QTemporaryDir& tmp, const QByteArray& body)
{
    const QString path = tmp.filePath("launcher_native.ini");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("[General]\n" + body + "\n");
    return path;
}

// Maps a column name to its field, so one data-driven slot can check many fields. Costumes are
// turned into compact JSON text so that they compare as a string. An unknown name yields an empty
// QVariant, which fails the comparison.
QVariant field(const LauncherSettings& s, const QString& name)
{
    if (name == "charIndex") return s.charIndex;
    if (name == "keys") return s.keys;
    if (name == "delay") return s.delay;
    if (name == "resScale") return s.resScale;
    if (name == "render3d") return s.render3d;
    if (name == "side") return s.side;
    if (name == "maxPing") return s.maxPing;
    if (name == "matchSoundMode") return s.matchSoundMode;
    if (name == "gamePort") return s.gamePort;
    if (name == "region") return s.region;
    if (name == "boardRegion") return s.boardRegion;
    if (name == "fxSnow") return s.fxSnow;
    if (name == "lobbyAllRegions") return s.lobbyAllRegions;
    if (name == "costumes") return QString::fromUtf8(QJsonDocument(s.costumes).toJson(QJsonDocument::Compact));
    return {};
}
} // namespace

class TestLauncherSettings : public QObject
{
    Q_OBJECT
private slots:
    // Detects writes by watching the file's inode. The test relies on each write giving the file a
    // new inode, so an unchanged inode means nothing was written.
    void writtenOnlyWhenChanged()
    {
        QTemporaryDir tmp;
        const QString path = iniWith(tmp, "x=1");
        const SettingsStore store(path);
        auto inode = [&] {
            struct stat info{};
            // Yields -1 when stat fails, which never equals a real inode.
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_ino) : -1;
        };
        // The first load completes the file; a second load of the completed file leaves it alone.
        LauncherSettings s;
        // The first load adds keys that are missing, such as client_id, so the file changes here;
        // the second load must find nothing left to add.
        s.load(store, context());
        const qint64 loaded = inode();
        s.load(store, context());
        QCOMPARE(inode(), loaded);
        // The same value, a key that is not there to remove: nothing is written.
        QVERIFY(store.setValue(QStringLiteral("x"), 1));
        // client_id was written by the load above, so storing the same id again is also a no-op.
        QVERIFY(store.setValue(QStringLiteral("client_id"), s.clientId));
        store.remove(QStringLiteral("absent"));
        QCOMPARE(inode(), loaded);
        // A change is written, and read back.
        QVERIFY(store.setValue(QStringLiteral("x"), 2));
        QVERIFY(inode() != loaded);
        QCOMPARE(store.value(QStringLiteral("x")).toInt(), 2);
        // An edit made outside the launcher is seen at the next read.
        QSettings outside(path, QSettings::IniFormat);
        // sync flushes the outside write to disk. The store then reads 3, so it does not keep a
        // cached copy of the file.
        outside.setValue(QStringLiteral("x"), 3);
        outside.sync();
        QCOMPARE(store.value(QStringLiteral("x")).toInt(), 3);
        QVERIFY(store.contains(QStringLiteral("x")));
        store.remove(QStringLiteral("x"));
        QVERIFY(!store.contains(QStringLiteral("x")));
        // Once the key is removed, the default passed to value is what comes back.
        QCOMPARE(store.value(QStringLiteral("x"), 7).toInt(), 7);
    }

    void loadRules_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("char default") << QByteArray() << "charIndex" << QVariant(16);
        // 39 and 40 are not clamped to a neighbour; they are replaced by the default 16, as
        // garbage is. 41 is kept, and 77 is clamped down to 42, the top of the roster.
        QTest::newRow("char 39 -> 16") << QByteArray("char_index=39") << "charIndex" << QVariant(16);
        QTest::newRow("char 40 -> 16") << QByteArray("char_index=40") << "charIndex" << QVariant(16);
        QTest::newRow("char kept") << QByteArray("char_index=41") << "charIndex" << QVariant(41);
        QTest::newRow("char above roster") << QByteArray("char_index=77") << "charIndex" << QVariant(42);
        QTest::newRow("char garbage") << QByteArray("char_index=abc") << "charIndex" << QVariant(16);
        // The small enumerations are clamped into range rather than reset: res_scale into 1..3,
        // keys into 0..3, render_3d up to 2, side from 0, delay up to 3 and match_sound_mode up to
        // 2.
        QTest::newRow("res_scale 7 -> 3") << QByteArray("res_scale=7") << "resScale" << QVariant(3);
        QTest::newRow("res_scale 0 -> 1") << QByteArray("res_scale=0") << "resScale" << QVariant(1);
        QTest::newRow("keys -2 -> 0") << QByteArray("keys=-2") << "keys" << QVariant(0);
        QTest::newRow("keys 9 -> 3") << QByteArray("keys=9") << "keys" << QVariant(3);
        QTest::newRow("render_3d 5 -> 2") << QByteArray("render_3d=5") << "render3d" << QVariant(2);
        QTest::newRow("side -1 -> 0") << QByteArray("side=-1") << "side" << QVariant(0);
        QTest::newRow("delay 8 -> 3") << QByteArray("delay=8") << "delay" << QVariant(3);
        QTest::newRow("max_ping default") << QByteArray() << "maxPing" << QVariant(150);
        QTest::newRow("match sound 4 -> 2") << QByteArray("match_sound_mode=4") << "matchSoundMode" << QVariant(2);
        QTest::newRow("port default") << QByteArray() << "gamePort" << QVariant(7000);
        // A port that does not fit in sixteen bits is not clamped; it falls back to the instance
        // default, 7000 for instance 1.
        QTest::newRow("port out of range") << QByteArray("game_port=70000") << "gamePort" << QVariant(7000);
        QTest::newRow("region from zone") << QByteArray() << "region" << QVariant("SEA");
        QTest::newRow("region stored") << QByteArray("region=USA") << "region" << QVariant("USA");
        // An unknown region name is rejected and replaced by the time-zone region from the
        // context, as if nothing were stored.
        QTest::newRow("region unknown") << QByteArray("region=MARS") << "region" << QVariant("SEA");
        QTest::newRow("board default") << QByteArray() << "boardRegion" << QVariant("ALL");
        QTest::newRow("flag false") << QByteArray("fx_snow=false") << "fxSnow" << QVariant(false);
        QTest::newRow("flag default true") << QByteArray() << "lobbyAllRegions" << QVariant(true);
        // The INI value is quoted with escaped inner quotes, so QSettings reads it as the JSON
        // text {"3":1}. A JSON array or text that is not JSON becomes an empty object.
        QTest::newRow("json object") << QByteArray("costumes=\"{\\\"3\\\":1}\"") << "costumes" << QVariant("{\"3\":1}");
        QTest::newRow("json array -> empty") << QByteArray("costumes=[1]") << "costumes" << QVariant("{}");
        QTest::newRow("json garbage -> empty") << QByteArray("costumes=nope") << "costumes" << QVariant("{}");
    }
    void loadRules()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        QTemporaryDir tmp;
        LauncherSettings s;
        // Each row gets its own temporary folder and file, so rows do not see one another's
        // writes.
        s.load(SettingsStore(iniWith(tmp, line)), context());
        QCOMPARE(::field(s, field), expected);
    }

    void firstStartWritesIdAndMigration()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("launcher_native.ini");
        LauncherSettings s;
        // The file does not exist yet, so this load is a first start and creates it.
        s.load(SettingsStore(path), context());
        QCOMPARE(s.clientId, QStringLiteral("11111111-2222-3333-4444-555555555555"));
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value("client_id").toString(), s.clientId);
        // display_borderless_215 records that the display migration ran, and the first start turns
        // on both fullscreen and borderless.
        QCOMPARE(file.value("display_borderless_215").toBool(), true);
        QCOMPARE(file.value("fullscreen").toBool(), true);
        QCOMPARE(file.value("borderless").toBool(), true);

        // The file holds the session token: readable by the user only.
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Only the permission bits are compared: the owner may read and write, and nobody else has
        // any access.
        QCOMPARE(info.st_mode & 0777, 0600u);

        // A second start keeps the id and does not redo the migration.
        file.setValue("fullscreen", false);
        file.sync();
        LauncherSettings again;
        again.load(SettingsStore(path), context());
        QCOMPARE(again.clientId, s.clientId);
        QCOMPARE(again.fullscreen, false);
    }

    void olderFileIsMadePrivate()
    {
        QTemporaryDir tmp;
        const QString path = iniWith(tmp, "session=secret");
        ::chmod(QFile::encodeName(path).constData(), 0644);
        LauncherSettings s;
        s.load(SettingsStore(path), context());
        struct stat info{};
        ::stat(QFile::encodeName(path).constData(), &info);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(s.session, QStringLiteral("secret"));
    }

    void instanceDefaults()
    {
        QTemporaryDir tmp;
        LauncherSettings s;
        s.load(SettingsStore(tmp.filePath("launcher_native_2.ini")), context(2));
        // An instance above 1 appends its number to the OS user name and takes its own port, so
        // Ann2 and 7002 here; instance 1 keeps the plain name.
        QCOMPARE(s.name, QStringLiteral("Ann2"));
        QCOMPARE(s.gamePort, 7002);
        LauncherSettings one;
        one.load(SettingsStore(tmp.filePath("launcher_native.ini")), context(1));
        QCOMPARE(one.name, QStringLiteral("Ann"));
    }

    void obsoleteKeyRemovedAndHandoffStored()
    {
        QTemporaryDir tmp;
        const QString path = iniWith(tmp, "low_effects=true\nsession=old");
        SettingsContext ctx = context();
        ctx.handoffSession = QStringLiteral("handed");
        LauncherSettings s;
        // Loading removes the obsolete low_effects key, and the handoff session replaces the
        // stored one both in memory and in the file.
        s.load(SettingsStore(path), ctx);
        QCOMPARE(s.session, QStringLiteral("handed"));
        QSettings file(path, QSettings::IniFormat);
        QVERIFY(!file.contains("low_effects"));
        QCOMPARE(file.value("session").toString(), QStringLiteral("handed"));
    }

    void testCharOverride()
    {
        QTemporaryDir tmp;
        SettingsContext ctx = context();
        ctx.testChar = 5;
        LauncherSettings s;
        // testChar wins over the stored char_index of 30.
        s.load(SettingsStore(iniWith(tmp, "char_index=30")), ctx);
        QCOMPARE(s.charIndex, 5);
    }

    void displayRules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("console");
        QTest::addColumn<bool>("windowed");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<bool>("borderless");
        // Every row is marked as migrated, so none takes the first-start path that turns both
        // fullscreen and borderless on.
        const QByteArray migrated = "display_borderless_215=true\n";
        // Borderless stored without fullscreen still comes out false, so borderless only takes
        // effect together with fullscreen.
        QTest::newRow("classic stored off") << migrated + "fullscreen=false\nborderless=true" << false << false
                                            << false << false;
        // The console interface forces fullscreen on, even though the file says off.
        QTest::newRow("console forces on") << migrated + "fullscreen=false\nborderless=false" << true << false
                                           << true << false;
        // The windowed switch turns both off, even with fullscreen stored as true.
        QTest::newRow("windowed switch") << migrated + "fullscreen=true" << false << true << false << false;
        QTest::newRow("exclusive") << migrated + "fullscreen=true\nborderless=false" << false << false << true
                                   << false;
    }
    void displayRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, console);
        QFETCH(bool, windowed);
        QFETCH(bool, fullscreen);
        QFETCH(bool, borderless);
        QTemporaryDir tmp;
        SettingsContext ctx = context();
        ctx.consoleUi = console;
        ctx.windowed = windowed;
        LauncherSettings s;
        s.load(SettingsStore(iniWith(tmp, body)), ctx);
        QCOMPARE(s.fullscreen, fullscreen);
        QCOMPARE(s.borderless, borderless);
    }

    void interfaceQuestion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("asked");
        QTest::newRow("first start") << QByteArray() << true << false << true;
        // A stored 3.4.0 counts as already answered, while 3.3.0 does not. Offline mode or a
        // disallowed context suppress the question, and forced asks regardless of all three.
        QTest::newRow("already chosen") << QByteArray("ui_asked_version=3.4.0") << true << false << false;
        QTest::newRow("older version") << QByteArray("ui_asked_version=3.3.0") << true << false << true;
        QTest::newRow("ruled out") << QByteArray() << false << false << false;
        QTest::newRow("offline mode") << QByteArray("offline_mode=true") << true << false << false;
        QTest::newRow("forced") << QByteArray("ui_asked_version=3.4.0\noffline_mode=true") << false << true << true;
    }
    void interfaceQuestion()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, allowed);
        QFETCH(bool, forced);
        QFETCH(bool, asked);
        QTemporaryDir tmp;
        SettingsContext ctx = context();
        ctx.askInterfaceAllowed = allowed;
        ctx.askInterfaceForced = forced;
        LauncherSettings s;
        s.load(SettingsStore(iniWith(tmp, body)), ctx);
        QCOMPARE(s.askInterface, asked);
    }

    void serverSettings()
    {
        QTemporaryDir tmp;
        const QString path = iniWith(tmp, "max_ping=90\nside=1");
        SettingsStore store(path);
        LauncherSettings s;
        s.load(store, context());

        // An empty server object makes the launcher send its own copy, since the server holds
        // nothing to apply.
        QVERIFY(s.applyServerSettings({}, store, context()).sendOwnCopy);

        // Without "max_ping" the local value stays and is not written again.
        QSettings(path, QSettings::IniFormat).remove("max_ping");
        const QJsonObject data{{"char_index", 99}, {"delay", -3}, {"keys", 2}, {"side", 7},
                               {"region", "EU"}, {"strict", true}, {"costumes", QJsonObject{{"5", 2}}}};
        // Server values pass the same rules as a load: char_index 99 is clamped to 42, delay -3 to
        // 0 and side 7 to 2. The strict flag is stored under strict_mm.
        const auto result = s.applyServerSettings(data, store, context());
        QVERIFY(!result.sendOwnCopy);
        QVERIFY(result.costumesChanged);
        QCOMPARE(s.maxPing, 90);
        QCOMPARE(s.charIndex, 42);
        QCOMPARE(s.delay, 0);
        QCOMPARE(s.keys, 2);
        QCOMPARE(s.side, 2);
        QCOMPARE(s.region, QStringLiteral("EU"));
        QVERIFY(s.strictMm);
        QSettings file(path, QSettings::IniFormat);
        QVERIFY(!file.contains("max_ping"));
        QCOMPARE(file.value("side").toInt(), 2);
        QCOMPARE(file.value("strict_mm").toBool(), true);
        QCOMPARE(file.value("char_index").toInt(), 42);
        QCOMPARE(file.value("region").toString(), QStringLiteral("EU"));

        // 39 and 40 never stand as a fighter, also when the server sends them.
        s.applyServerSettings({{"char_index", 40}}, store, context());
        QCOMPARE(s.charIndex, 16);

        // Each key listed below must be present in the copy that is sent online.
        const QJsonObject online = s.onlineSettings();
        for (const char* key : {"char_index", "costumes", "delay", "keys", "max_ping", "side", "region",
                                "region_lock", "strict", "no_wifi"})
            QVERIFY2(online.contains(QLatin1String(key)), key);
    }

    void everyKeyRoundTrips()
    {
        QTemporaryDir tmp;
        SettingsStore store(tmp.filePath("launcher_native.ini"));
        for (const SettingKey& key : settingKeys()) {
            QVariant value;
            switch (key.type) {
            case SettingKey::Type::Int: value = 3; break;
            // A flag is stored as the opposite of its fallback, so the read-back cannot pass
            // merely by returning the default.
            case SettingKey::Type::Flag: value = !key.fallback.toBool(); break;
            case SettingKey::Type::Text: value = QStringLiteral("x y/z"); break;
            case SettingKey::Type::Json: value = QStringLiteral("{\"a\":[1,2]}"); break;
            case SettingKey::Type::DateTime: value = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); break;
            }
            store.setValue(QLatin1String(key.name), value);
            // Values are compared as strings so that date-times and JSON text compare the same way
            // as plain text.
            QCOMPARE(store.value(QLatin1String(key.name)).toString(), value.toString());
        }
        // Keys with a slash live in their own group.
        QFile file(store.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("[lobby]"));
        QVERIFY(text.contains("[offline]"));
    }

    void historyKeys()
    {
        // The user name is lowercased; a guest, or an empty name, shares the single key
        // history_guest.
        QCOMPARE(historyKey("Ann", false), QStringLiteral("history_ann"));
        QCOMPARE(historyKey("Ann", true), QStringLiteral("history_guest"));
        QCOMPARE(historyKey(QString(), false), QStringLiteral("history_guest"));
    }
};

QTEST_GUILESS_MAIN(TestLauncherSettings)
#include "tst_launcher_settings.moc"
