// SPDX-License-Identifier: MIT
// The build front end against the stand-in builder script in a temporary installation.
#include "core/settings_store.h"
#include "builder/game_builder.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {
// Creates missing parent folders first; a failed open records the test failure but only returns
// from this helper.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A missing or unreadable file reads as an empty string, so counts taken on it come out as 0.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

/// Environment switches of the stand-in builder, set for the children of one test.
class BuilderSwitches
{
public:
    // Sets each variable in the process environment so the builder's child processes inherit it;
    // the destructor unsets the same names, so values do not carry into later tests, though
    // earlier values are not restored.
    BuilderSwitches(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            qputenv(name, value);
            m_names << name;
        }
    }
    ~BuilderSwitches()
    {
        for (const QByteArray& name : m_names)
            qunsetenv(name.constData());
    }

private:
    QList<QByteArray> m_names;
};
} // namespace

class TestGameBuilder : public QObject
{
    Q_OBJECT
private:
    // init makes a fresh temporary directory for every test; replacing the pointer deletes the
    // previous one with its contents.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    QString m_copy;
    // m_parks counts runFinished, m_successes counts buildSucceeded, and m_stops counts stop
    // requests made while m_parked says a game is parked.
    int m_parks = 0;
    int m_successes = 0;
    int m_stops = 0;
    bool m_parked = false;

    QString root(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    QString settingsPath() const { return root("launcher_native.ini"); }

    // Each builder gets a stop hook and counting connections; buildButtonRefusals later replaces
    // these hooks through setHooks.
    std::unique_ptr<GameBuilder> makeBuilder()
    {
        auto builder = std::make_unique<GameBuilder>(m_root, settingsPath());
        BuilderHooks hooks;
        // The parked game goes away on the next turn of the event loop, as a real one does.
        hooks.stopParkedGame = [this](std::function<void()> stopped) {
            if (m_parked)
                ++m_stops;
            // The continuation is always deferred to a zero timer, never called inline, so the
            // builder must cope with the stop finishing later.
            QTimer::singleShot(0, std::move(stopped));
        };
        builder->setHooks(hooks);
        QObject::connect(builder.get(), &GameBuilder::runFinished, [this] { ++m_parks; });
        QObject::connect(builder.get(), &GameBuilder::buildSucceeded, [this] { ++m_successes; });
        return builder;
    }

    // Waits up to 30 seconds only when runFinished has not already arrived, and reports success
    // only if the builder is also no longer running.
    static bool finish(GameBuilder& builder, QSignalSpy& spy)
    {
        if (spy.isEmpty() && !spy.wait(30000))
            return false;
        return !builder.running();
    }

    // Runs a full check and build from the copy so a test starts from a built game.
    void buildOnce(GameBuilder& builder)
    {
        QSignalSpy done(&builder, &GameBuilder::runFinished);
        builder.checkCopy(m_copy);
        QVERIFY(finish(builder, done));
        QCOMPARE(done.first().first().toBool(), true);
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_root = m_tmp->filePath("install");
        QDir().mkpath(root("builder"));
        QVERIFY(QFile::copy(QStringLiteral(KQ_STANDIN_BUILDER), root("builder/build_native.py")));
        writeFile(root("builder/build.version"), "1.0\n");
        writeFile(root("builder/prebuilt.sha"), "aaa\n");
        writeFile(root("builder/prebuilt/torvak-standin"), "#!/bin/sh\nexit 0\n");
        m_copy = m_tmp->filePath("my copy");
        writeFile(m_copy + "/default.xex", "XEX2 data");
        m_parks = m_successes = m_stops = 0;
        m_parked = false;
    }

    void checkThenBuildWritesTheGameAndSettings()
    {
        m_parked = true;
        auto builder = makeBuilder();
        QSignalSpy done(builder.get(), &GameBuilder::runFinished);
        builder->checkCopy(m_copy);
        // The stop request happens during checkCopy itself, before any run ends.
        QCOMPARE(m_stops, 1);
        // The check phase and its UI state are visible immediately after checkCopy returns.
        QVERIFY(builder->checkPhase());
        QCOMPARE(builder->buildUi().status, QString::fromUtf8("Checking your copy…"));
        QCOMPARE(builder->buildUi().buttonText, QStringLiteral("Cancel"));
        QVERIFY(builder->buildUi().progressVisible);
        QVERIFY(finish(*builder, done));
        // Check and build together end in a single runFinished, not one per run.
        QCOMPARE(done.size(), 1);
        QVERIFY(done.first().first().toBool());

        GameLayout layout(m_root);
        QCOMPARE(layout.buildState(), GameBuildState::Ready);
        QVERIFY(layout.gameExeExists());
        const SettingsStore store(settingsPath());
        QVERIFY(store.value("built_at").toDateTime().isValid());
        QCOMPARE(store.value("built_from").toString(), m_copy);
        QCOMPARE(store.value("built_version").toString(), QStringLiteral("1.0"));
        QCOMPARE(m_successes, 1);
        QCOMPARE(m_parks, 1);
        const BuildUi ui = builder->buildUi();
        QVERIFY2(ui.status.startsWith("Built ") && ui.status.endsWith(" from my copy"), qPrintable(ui.status));
        QCOMPARE(ui.statusStyle, QStringLiteral("muted"));
        QCOMPARE(ui.buttonText, QString::fromUtf8("Rebuild from my copy…"));
        QVERIFY(!ui.progressVisible);
        QCOMPARE(builder->buildDoneLine(), QStringLiteral("DONE game built"));

        // Exactly one check run and one build run, both in the launcher's log.
        const QString log = readAll(builder->logPath());
        // The launcher log holds one " run " entry per started builder process, so 2 means the
        // check and the build.
        QCOMPARE(log.count(" run "), 2);
        QVERIFY(log.contains("--check"));
        QCOMPARE(log.count("exit 0 normal"), 2);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("switches"); // NAME=value pairs separated by ';'
        QTest::addColumn<bool>("emptyCopy");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("runs");
        // An empty copy is refused by the check, so only one run is logged; the other rows pass
        // the check and fail in the build, giving two runs.
        QTest::newRow("check refuses the copy")
            << QByteArray() << true
            << QString::fromUtf8("the folder holds no default.xex – choose the folder of the extracted disc") << 1;
        QTest::newRow("error line") << QByteArray("KQ_BUILDER_FAIL_AT=link") << false
                                    << "link failed (requested)" << 2;
        // The builder prints no error line here, so the message is derived from the exit code, 3.
        QTest::newRow("silent non-zero exit") << QByteArray("KQ_BUILDER_FAIL_AT=translate;KQ_BUILDER_SILENT_FAIL=1;"
                                                            "KQ_BUILDER_EXIT_CODE=3")
                                              << false << "exit code 3, see the log" << 2;
        // The failing error line arrives without a line feed and must still be parsed when the
        // output ends.
        QTest::newRow("last line without line feed")
            << QByteArray("KQ_BUILDER_FAIL_AT=extract;KQ_BUILDER_NO_NEWLINE=1") << false
            << "extract failed (requested)" << 2;
    }
    void failures()
    {
        QFETCH(QByteArray, switches);
        QFETCH(bool, emptyCopy);
        QFETCH(QString, error);
        QFETCH(int, runs);
        QList<QByteArray> names;
        for (const QByteArray& pair : switches.split(';')) {
            // A trailing ';' yields an empty piece, which is skipped.
            if (pair.isEmpty())
                continue;
            const auto eq = pair.indexOf('=');
            // The variables are set before the builder starts so its processes inherit them.
            qputenv(pair.left(eq).constData(), pair.mid(eq + 1));
            names << pair.left(eq);
        }
        if (emptyCopy)
            QFile::remove(m_copy + "/default.xex");
        auto builder = makeBuilder();
        QSignalSpy done(builder.get(), &GameBuilder::runFinished);
        builder->checkCopy(m_copy);
        // The result is saved before unsetting the switches, so a failed check below cannot leave
        // them set for later tests.
        const bool finished = finish(*builder, done);
        for (const QByteArray& name : names)
            qunsetenv(name.constData());
        QVERIFY(finished);
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(builder->buildError(), error);
        QCOMPARE(builder->buildUi().status, QStringLiteral("Build failed: %1").arg(error));
        QCOMPARE(builder->buildUi().statusStyle, QStringLiteral("err"));
        QCOMPARE(readAll(builder->logPath()).count(" run "), runs);
        // A failed build records no built_at in the settings.
        QVERIFY(!SettingsStore(settingsPath()).contains("built_at"));
        QCOMPARE(m_successes, 0);
        // Even a failed build ends with exactly one runFinished.
        QCOMPARE(m_parks, 1);
    }

    void cancelEndsTheWholeBuilder()
    {
        const QString pidFile = m_tmp->filePath("pids");
        BuilderSwitches env{{"KQ_BUILDER_HANG", "translate"},
                            {"KQ_BUILDER_CHILD", "1"},
                            {"KQ_BUILDER_PID_FILE", pidFile.toUtf8().constData()}};
        auto builder = makeBuilder();
        QSignalSpy done(builder.get(), &GameBuilder::runFinished);
        builder->checkCopy(m_copy);
        QTRY_COMPARE_WITH_TIMEOUT(builder->buildStatusText(), QString::fromUtf8("Translating the game code…"), 30000);
        const QStringList pids = readAll(pidFile).trimmed().split(' ');
        // The file holds two ids separated by a blank; the second is the child, which must be
        // alive before cancelling.
        QCOMPARE(pids.size(), 2);
        QVERIFY(platform::processAlive(pids[1].toInt()));
        // The button reads "Cancel" while the builder runs and cancels it.
        QCOMPARE(builder->buildUi().buttonText, QStringLiteral("Cancel"));
        // While a run is going, prepareBuildFromCopy cancels it and returns false instead of
        // preparing a new build.
        QVERIFY(!builder->prepareBuildFromCopy());
        QVERIFY(finish(*builder, done));
        QCOMPARE(builder->buildError(), QStringLiteral("cancelled"));
        for (const QString& pid : pids)
            QTRY_VERIFY_WITH_TIMEOUT(!platform::processAlive(pid.toInt()), 5000);
    }

    void automaticRelinkAndUpdate()
    {
        auto builder = makeBuilder();
        buildOnce(*builder);
        const SettingsStore store(settingsPath());
        const QDateTime builtAt = store.value("built_at").toDateTime();
        GameLayout layout(m_root);

        // A Ready game needs nothing, so autoUpdateGame returns false and starts no run.
        QVERIFY(!builder->autoUpdateGame()); // current: nothing to do
        // A changed prebuilt hash alone makes the layout ask for a relink, which runs with
        // --relink.
        writeFile(root("builder/prebuilt.sha"), "bbb\n");
        QCOMPARE(layout.buildState(), GameBuildState::NeedsRelink);
        QSignalSpy done(builder.get(), &GameBuilder::runFinished);
        QVERIFY(builder->autoUpdateGame());
        QVERIFY(builder->autoUpdateRunning());
        QCOMPARE(builder->buildUi().status, QString::fromUtf8("Updating the game…"));
        QVERIFY(finish(*builder, done));
        QVERIFY(done.first().first().toBool());
        QCOMPARE(layout.buildState(), GameBuildState::Ready);
        QVERIFY(!builder->autoUpdateRunning());
        QVERIFY(readAll(builder->logPath()).contains("--relink"));

        // A changed build version asks for an update, which has its own longer status text.
        writeFile(root("builder/build.version"), "2.0\n");
        QCOMPARE(layout.buildState(), GameBuildState::NeedsUpdate);
        // Clearing the spy makes finish wait for this run's signal and first() refer to it.
        done.clear();
        QVERIFY(builder->autoUpdateGame());
        QCOMPARE(builder->buildStatusText(), QString::fromUtf8("Updating the game code… (about a minute)"));
        QVERIFY(finish(*builder, done));
        QVERIFY(done.first().first().toBool());
        // An update changes the version only; when and from what the game was built stay.
        QCOMPARE(store.value("built_version").toString(), QStringLiteral("2.0"));
        // The store was read before the update; built_at and built_from must come out unchanged.
        QCOMPARE(store.value("built_at").toDateTime(), builtAt);
        QCOMPARE(store.value("built_from").toString(), m_copy);
    }

    void updateThatLeavesTheGameOutOfDateDoesNotLoop()
    {
        auto builder = makeBuilder();
        buildOnce(*builder);
        BuilderSwitches env{{"KQ_BUILDER_STALE_UPDATE", "1"}};
        writeFile(root("builder/build.version"), "3.0\n");
        QSignalSpy done(builder.get(), &GameBuilder::runFinished);
        QVERIFY(builder->autoUpdateGame());
        QVERIFY(finish(*builder, done));
        QCOMPARE(done.first().first().toBool(), false);
        // The builder marks the automatic update as failed instead of starting another one.
        QVERIFY(builder->autoUpdateFailed());
        QVERIFY(!builder->autoUpdateRunning());
        const int runs = readAll(builder->logPath()).count(" run ");
        // The game stays down and no new update starts by itself.
        QVERIFY(builder->autoUpdateGame());
        QVERIFY(!builder->running());
        QCOMPARE(readAll(builder->logPath()).count(" run "), runs);
    }

    void builderThatCannotStartLeadsBackToTheGame()
    {
        auto builder = makeBuilder();
        buildOnce(*builder);
        // Resets the count so only the failed start's runFinished is counted.
        m_parks = 0;
        // A shipped interpreter that is not a program.
        writeFile(root("builder/python/python.exe"), "not a program");
        writeFile(root("builder/prebuilt.sha"), "ccc\n");
        QSignalSpy done(builder.get(), &GameBuilder::runFinished);
        QVERIFY(builder->autoUpdateGame());
        QVERIFY(finish(*builder, done));
        QCOMPARE(builder->buildError(), QStringLiteral("the builder could not be started"));
        QVERIFY(!builder->autoUpdateRunning());
        // After the failed start the status no longer claims an update is going on.
        QVERIFY(!builder->buildUi().status.contains(QString::fromUtf8("Updating")));
        QCOMPARE(m_parks, 1);
        // The log records the process error of the failed start.
        QVERIFY(readAll(builder->logPath()).contains("process error 0"));
    }

    void buildButtonRefusals()
    {
        auto builder = makeBuilder();
        BuilderHooks hooks;
        // The hook reports missing processor features, which block the build before any run with a
        // message naming them.
        hooks.missingCpuFeatures = [] { return QStringLiteral("SSE4.2, POPCNT"); };
        builder->setHooks(hooks);
        QVERIFY(!builder->prepareBuildFromCopy());
        QCOMPARE(builder->buildError(),
                 QStringLiteral("this processor is too old for the game (it lacks SSE4.2, POPCNT)"));

        // Empty hooks drop the processor check and the stop hook, so the build can be prepared
        // again.
        builder->setHooks({});
        QVERIFY(builder->prepareBuildFromCopy());
        QFile::remove(root("builder/build_native.py"));
        // Without the script the builder is reported missing; the message names the paths with
        // backslashes.
        QVERIFY(!builder->prepareBuildFromCopy());
        QCOMPARE(builder->buildError(),
                 QString::fromUtf8("the builder is missing (builder\\build_native.py, builder\\python) – extract "
                                   "the whole package"));
        QCOMPARE(builder->buildUi().status.left(13), QStringLiteral("Build failed:"));
        // After a refusal the button offers a first build again.
        QCOMPARE(builder->buildUi().buttonText, QString::fromUtf8("Build from my Xbox 360 copy…"));
    }

    void statusTexts()
    {
        auto builder = makeBuilder();
        // With no game program present, the status invites a first build from the copy.
        QCOMPARE(builder->buildUi().status,
                 QString::fromUtf8("Not built yet. Choose your Torvak Xbox 360 copy (ISO or extracted folder) – the "
                                   "game is built from it on this PC."));
        writeFile(root("build/torvak.exe"), "dev");
        // A program under build/ alone counts as a development build.
        QCOMPARE(builder->buildUi().status, QStringLiteral("Ready (development build)"));
        writeFile(root("native/torvak.exe"), "old");
        // A program under native/ with no build recorded in the settings asks for a rebuild, even
        // though the development build is still present.
        QCOMPARE(builder->buildUi().status,
                 QStringLiteral("This version needs the game built again from your copy."));
    }
};

QTEST_GUILESS_MAIN(TestGameBuilder)
#include "tst_game_builder.moc"
