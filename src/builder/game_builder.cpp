// SPDX-License-Identifier: MIT
#include "game_builder.h"

#include "core/logs.h"
#include "core/settings_store.h"
#include "core/tied_process.h"
#include "builder_lines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace kq {

namespace {
// Used as the build error when either the builder script or an interpreter cannot be found.
const QString kMissingBuilder = QStringLiteral(
    "the builder is missing (builder\\build_native.py, builder\\python) – extract the whole package");

// The two states an automatic run (relink or update) can handle; any other state needs a build
// from a copy or nothing at all.
bool isUpdateState(GameBuildState state)
{
    return state == GameBuildState::NeedsRelink || state == GameBuildState::NeedsUpdate;
}
} // namespace

// The splitter created here is replaced at the start of every run.
GameBuilder::GameBuilder(QString root, QString settingsPath, QObject* parent)
    : QObject(parent), m_layout(std::move(root)), m_settingsPath(std::move(settingsPath)),
      m_splitter(std::make_unique<BuilderLineSplitter>())
{
}

GameBuilder::~GameBuilder()
{
    // A run still going is ended and reaped later; nothing waits for it here.
    endAndReapLater(m_process.release(), 1000);
}

QString GameBuilder::logPath() const
{
    return m_layout.path(QStringLiteral("native/launcher_build.txt"));
}

// Appends one timestamped line per call. The "native" directory is created first because the log
// lives there. If the file cannot be opened, the line is dropped silently.
void GameBuilder::log(const QString& text) const
{
    QDir().mkpath(m_layout.path(QStringLiteral("native")));
    QFile file(logPath());
    if (!file.open(QIODevice::Append))
        return;
    file.write((QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + text + QLatin1Char('\n')).toUtf8());
}

// Lookup order is the shipped interpreter, then python3, then python. The first name found on the
// search path decides: if it lies under WindowsApps the result is empty and the next name is not
// tried.
QString GameBuilder::interpreter() const
{
    const QString shipped = m_layout.path(QStringLiteral("builder/python/python.exe"));
    if (QFileInfo::exists(shipped))
        return shipped;
    for (const char* name : {"python3", "python"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        // The store's placeholder "python" only opens the store; it counts as none.
        if (!found.isEmpty())
            return found.contains(QLatin1String("WindowsApps")) ? QString() : found;
    }
    return {};
}

bool GameBuilder::running() const
{
    // A process that failed to start or has ended counts as not running, even though m_process
    // still holds it.
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 GameBuilder::builderPid() const
{
    return running() ? m_process->processId() : 0;
}

void GameBuilder::runBuilder(const QStringList& arguments)
{
    // Disconnecting first keeps late signals of the old run from reaching the handlers of the new
    // one. Destruction is deferred with deleteLater.
    if (m_process) {
        m_process->disconnect(this);
        // The old process object may still be delivering its last signals.
        m_process.release()->deleteLater();
    }
    m_process = std::make_unique<QProcess>();
    // A fresh splitter keeps a partial line from the previous run from being glued onto the new
    // run's first line.
    m_splitter = std::make_unique<BuilderLineSplitter>();
    QProcess& process = *m_process;
    tieToLauncher(process);
    process.setProcessEnvironment(childEnvironment());
    process.setWorkingDirectory(m_layout.root());
    // Merged channels send the builder's error output through the same line parser and into the
    // log.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = interpreter();
    // "-u" makes Python print without buffering, so progress lines arrive as they are written. "-X
    // utf8" makes its output UTF-8, matching the splitter's decoding.
    const QStringList args = QStringList{QStringLiteral("-u"), QStringLiteral("-X"), QStringLiteral("utf8"),
                                         QDir::toNativeSeparators(m_layout.path(QStringLiteral("builder/build_native.py")))} +
                             arguments;
    process.setProgram(program);
    process.setArguments(args);
    log(QStringLiteral("run %1 %2").arg(program, args.join(QLatin1Char(' '))));
    trace(QStringLiteral("build: run %1").arg(arguments.join(QLatin1Char(' '))));

    // Cleared so a done line from an earlier run is not reported for this one.
    m_doneLine.clear();
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [this] { handleLines(m_splitter->feed(m_process->readAllStandardOutput())); });
    connect(&process, &QProcess::finished, this, &GameBuilder::onFinished);
    connect(&process, &QProcess::errorOccurred, this, &GameBuilder::onError);
    m_progress = 0;
    process.start();
    // After start() the process is no longer NotRunning, so running() and busy() are already true
    // when the UI is told.
    refresh();
}

// Every line is logged, but only recognised kinds change state. Within a batch the last line of
// each kind wins, and one refresh covers the whole batch.
void GameBuilder::handleLines(const QStringList& lines)
{
    bool changed = false;
    for (const QString& line : lines) {
        log(line);
        const BuilderLine parsed = parseBuilderLine(line);
        switch (parsed.kind) {
        case BuilderLine::Kind::Step: m_statusText = parsed.text; break;
        case BuilderLine::Kind::Progress: m_progress = parsed.progress; break;
        case BuilderLine::Kind::Done: m_doneLine = parsed.text; break;
        case BuilderLine::Kind::Error: m_error = parsed.text; break;
        case BuilderLine::Kind::Other: continue;
        }
        changed = true;
    }
    if (changed)
        refresh();
}

// Only a failed start ends the run here; every other error is only logged and the end is left to
// onFinished.
void GameBuilder::onError(QProcess::ProcessError error)
{
    log(QStringLiteral("process error %1").arg(static_cast<int>(error)));
    if (error != QProcess::FailedToStart)
        return;
    m_error = QStringLiteral("the builder could not be started");
    // Cleared so a check that never started cannot later chain into a build.
    m_checkPhase = false;
    // No exit follows a failed start: close the run here so the game starts again and no
    // "Updating the game…" state is left behind.
    if (m_autoUpdateRunning) {
        m_autoUpdateRunning = false;
        m_autoUpdateFailed = true;
    }
    refresh();
    afterRun();
    emit runFinished(false);
}

void GameBuilder::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // A last line without a line feed still counts.
    handleLines(m_splitter->feed(m_process->readAllStandardOutput()) + m_splitter->finish());
    const bool crashed = status == QProcess::CrashExit;
    // An ERROR line makes the run fail even when the exit code is 0.
    bool succeeded = exitCode == 0 && !crashed && m_error.isEmpty();
    log(QStringLiteral("exit %1 %2 %3")
            .arg(exitCode)
            .arg(crashed ? QStringLiteral("crash") : QStringLiteral("normal"), m_error));
    // When no ERROR line arrived, a crash exit reads "cancelled" and a nonzero exit names its
    // code: exit 2 gives "exit code 2, see the log".
    if (!succeeded && m_error.isEmpty())
        m_error = crashed ? QStringLiteral("cancelled") : QStringLiteral("exit code %1, see the log").arg(exitCode);

    // A successful check chains straight into the build run with the copy's path. Returning skips
    // runFinished, so the game stays held through both runs. A failed check falls through to the
    // common ending.
    if (m_checkPhase) {
        m_checkPhase = false;
        if (succeeded) {
            m_statusText = QStringLiteral("Building the game from your copy… (this takes a while)");
            runBuilder({QDir::toNativeSeparators(m_source)});
            return;
        }
    } else if (succeeded && m_autoUpdateRunning && isUpdateState(m_layout.buildState())) {
        // The builder said yes but the game is still out of date: running it again would only
        // loop, so this counts as a failed update.
        succeeded = false;
        m_error = QStringLiteral("the update did not bring the game up to date, see the log");
        log(QStringLiteral("update left the game out of date"));
    }

    // Build time and source are recorded only for builds from a copy. The version from
    // builder/build.version is stored after any successful run.
    if (succeeded) {
        SettingsStore store(m_settingsPath);
        if (!m_autoUpdateRunning) {
            store.setValue(QStringLiteral("built_at"), QDateTime::currentDateTime());
            store.setValue(QStringLiteral("built_from"), m_source);
        }
        store.setValue(QStringLiteral("built_version"),
                       m_layout.readFirstLine(QStringLiteral("builder/build.version")));
    }
    // A failed automatic update sets m_autoUpdateFailed, which keeps autoUpdateGame holding the
    // game without retrying. Only a later successful run clears it.
    if (!m_autoUpdateRunning || succeeded) {
        m_autoUpdateRunning = false;
        if (succeeded) {
            m_autoUpdateFailed = false;
            emit buildSucceeded();
        }
    } else {
        m_autoUpdateRunning = false;
        m_autoUpdateFailed = true;
    }
    refresh();
    afterRun();
    // runFinished comes last, after the settings are written and buildSucceeded is emitted.
    emit runFinished(succeeded);
}

void GameBuilder::afterRun()
{
    emit uiChanged();
}

// Returns true to hold the game back. If busy, it holds. If the layout needs no update, it returns
// false even after an earlier failure. If an earlier update failed, it holds without retrying.
// Otherwise it starts the update.
bool GameBuilder::autoUpdateGame()
{
    if (busy())
        return true;
    const GameBuildState state = m_layout.buildState();
    if (!isUpdateState(state))
        return false;
    if (m_autoUpdateFailed)
        return true;
    m_error.clear();
    m_autoUpdateRunning = true;
    const bool relink = state == GameBuildState::NeedsRelink;
    m_statusText = relink ? QStringLiteral("Updating the game…")
                          : QStringLiteral("Updating the game code… (about a minute)");
    // NeedsRelink runs "--relink"; NeedsUpdate runs "--update".
    runBuilder({relink ? QStringLiteral("--relink") : QStringLiteral("--update")});
    return true;
}

bool GameBuilder::prepareBuildFromCopy()
{
    // While busy, the button acts as cancel and returns false, so no copy is asked for.
    if (busy()) {
        cancel();
        return false;
    }
    // An unset hook counts as no missing features.
    const QString missing = m_hooks.missingCpuFeatures ? m_hooks.missingCpuFeatures() : QString();
    if (!missing.isEmpty()) {
        m_error = QStringLiteral("this processor is too old for the game (it lacks %1)").arg(missing);
        refresh();
        return false;
    }
    if (!QFileInfo::exists(m_layout.path(QStringLiteral("builder/build_native.py"))) || interpreter().isEmpty()) {
        m_error = kMissingBuilder;
        refresh();
        return false;
    }
    return true;
}

// A check still waiting for the parked game ends at once, and bumping m_checkRequest turns its
// pending continuation into a no-op. Otherwise a running builder is passed to killTree, and the
// end is left to the process's own signals.
void GameBuilder::cancel()
{
    if (m_checkPending) {
        m_checkPending = false;
        ++m_checkRequest;
        m_checkPhase = false;
        m_error = QStringLiteral("cancelled");
        refresh();
        afterRun();
        emit runFinished(false);
        return;
    }
    if (running())
        killTree(*m_process);
}

void GameBuilder::setBuildError(const QString& text)
{
    m_error = text;
    refresh();
}

// Requires m_process to be set. The old process is disconnected so its end never reaches
// onFinished. It is parented to this builder so it goes with the builder if it never finishes, and
// deleteLater frees it once it does. m_process is left null.
void GameBuilder::retireProcess()
{
    QProcess* old = m_process.release();
    old->disconnect(this);
    old->setParent(this);
    connect(old, &QProcess::finished, old, &QObject::deleteLater);
    killTree(*old);
}

void GameBuilder::checkCopy(const QString& path)
{
    // A copy the player gives supersedes a running automatic update (the park attempt at start
    // may have begun one just before "--build-from" is handled): that run ends unheard, and the
    // new one is a build from a copy whose source and time are recorded.
    if (running()) {
        log(QStringLiteral("the running builder is ended for a build from a copy"));
        retireProcess();
    }
    // Cleared so the end of this check is not treated as an automatic update.
    m_autoUpdateRunning = false;
    m_checkPhase = true;
    m_error.clear();
    m_statusText = QStringLiteral("Checking your copy…");
    m_source = path;
    // The check starts once the parked game is gone; the event loop keeps running meanwhile.
    m_checkPending = true;
    // The callback may run much later, once the parked game has stopped. It does nothing if the
    // builder is gone, a newer checkCopy or cancel changed m_checkRequest, or pending was cleared.
    // For example, two calls give requests 1 and 2; a late callback for 1 sees 2 and returns.
    const quint64 request = ++m_checkRequest;
    QPointer<GameBuilder> self(this);
    auto startCheck = [self, request, path] {
        GameBuilder* builder = self.data();
        if (!builder || request != builder->m_checkRequest || !builder->m_checkPending)
            return;
        builder->m_checkPending = false;
        builder->runBuilder({QStringLiteral("--check"), QDir::toNativeSeparators(path)});
    };
    refresh();
    // Without the hook the check starts at once, inside this call.
    if (m_hooks.stopParkedGame)
        m_hooks.stopParkedGame(startCheck);
    else
        startCheck();
}

BuildUi GameBuilder::buildUi() const
{
    // Status priority is busy text, then the error, then the built state, then the prompt to
    // build. The style follows m_error even while busy.
    BuildUi ui;
    const bool busy = this->busy();
    if (busy) {
        ui.status = m_statusText;
    } else if (!m_error.isEmpty()) {
        ui.status = QStringLiteral("Build failed: %1").arg(m_error);
    } else if (m_layout.gameExeExists()) {
        const SettingsStore store(m_settingsPath);
        const QDateTime builtAt = store.value(QStringLiteral("built_at")).toDateTime();
        // A game at native/torvak.exe that the layout says needs a full build asks for a rebuild.
        // Otherwise it shows the recorded build time and the source's file name, or "development
        // build" when no time was recorded.
        if (QFileInfo::exists(m_layout.path(QStringLiteral("native/torvak.exe"))) &&
            m_layout.buildState() == GameBuildState::NeedsFullBuild)
            ui.status = QStringLiteral("This version needs the game built again from your copy.");
        else if (builtAt.isValid())
            ui.status = QStringLiteral("Built %1 from %2")
                            .arg(builtAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                 QFileInfo(store.value(QStringLiteral("built_from")).toString()).fileName());
        else
            ui.status = QStringLiteral("Ready (development build)");
    } else {
        ui.status = QStringLiteral("Not built yet. Choose your Torvak Xbox 360 copy (ISO or extracted folder) – "
                                   "the game is built from it on this PC.");
    }
    ui.statusStyle = m_error.isEmpty() ? QStringLiteral("muted") : QStringLiteral("err");
    ui.buttonText = busy                          ? QStringLiteral("Cancel")
                    : m_layout.gameExeExists()    ? QStringLiteral("Rebuild from my copy…")
                                                  : QStringLiteral("Build from my Xbox 360 copy…");
    ui.progressVisible = busy;
    // Keeps the last value after a run; runBuilder resets it to 0.
    ui.progress = m_progress;
    return ui;
}

void GameBuilder::refresh()
{
    emit uiChanged();
}

} // namespace kq
