// SPDX-License-Identifier: MIT
#include "updater.h"

#include "archive_extract.h"
#include "core/logs.h"
#include "patch_install.h"
#include "patch_signature.h"
#include "update_jobs.h"
#include "update_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

namespace kq {

namespace {

/// A detached worker: it runs one job and reports through queued signals, which Qt drops when
/// the receiving updater no longer exists. It deletes itself on the GUI thread when done.
class UpdateWorker : public QThread
{
    Q_OBJECT
public:
    // The job receives its own thread object so that it can report progress through reportProgress
    // while it runs.
    explicit UpdateWorker(std::function<void(UpdateWorker*)> job) : m_job(std::move(job)) {}
    // This emits on the worker thread. Receivers that live on the GUI thread therefore get the
    // values through a queued call.
    void reportProgress(qint64 received, qint64 total) { emit progress(received, total); }

signals:
    void progress(qint64 received, qint64 total);

protected:
    void run() override { m_job(this); }

private:
    std::function<void(UpdateWorker*)> m_job;
};

// Every launcher of the same root builds the same path, so installUpdate and checkForUpdate of
// separate processes contend for one lock file.
QString lockPath(const QString& root)
{
    return root + QStringLiteral("/update.lock");
}

} // namespace

QStringList restartArguments(int instance)
{
    // Any instance below 2, zero and negatives included, restarts without arguments; for example,
    // 3 gives "--instance 3".
    if (instance < 2)
        return {};
    return {QStringLiteral("--instance"), QString::number(instance)};
}

UpdaterSetup UpdaterSetup::forLauncher(const QString& root, const QString& executablePath, int instance,
                                       bool updateTest, const QString& feedOverride)
{
    UpdaterSetup setup;
    setup.root = root;
    setup.executablePath = executablePath;
    setup.instance = instance;
    setup.updateTest = updateTest;
    // The test channel follows only the presence of the file in the root, not its contents.
    setup.testChannel = QFileInfo::exists(root + QStringLiteral("/test_channel.txt"));
    setup.feedOverride = feedOverride;
    setup.publicKeyHex = builtInReleasePublicKey();
    return setup;
}

Updater::Updater(QObject* parent) : QObject(parent) {}

Updater::Updater(UpdaterSetup setup, QObject* parent) : QObject(parent), m_setup(std::move(setup)) {}

Updater::~Updater()
{
    // Workers hold their own share of this flag, so they can still read it after this object is
    // gone and stop early.
    m_cancel->store(true);
}

void Updater::setup(UpdaterSetup setup)
{
    m_setup = std::move(setup);
}

void Updater::setHooks(UpdaterHooks hooks)
{
    m_hooks = std::move(hooks);
}

QString Updater::buttonText() const
{
    // The order sets the priority: the install status wins over a failed installation's error, the
    // error over an offer, and the offer over the patch-notes text.
    if (m_updateInstalling)
        return m_updateStatus;
    if (!m_lastError.isEmpty())
        return m_lastError;
    if (!m_offer.url.isEmpty())
        return texts::updateAvailable(m_offer.tag);
    return texts::patchNotesButton();
}

void Updater::setStatus(const QString& status)
{
    // Only a changed status is traced, but stateChanged is emitted on every call.
    if (status != m_updateStatus)
        trace(QStringLiteral("update: status %1").arg(status));
    m_updateStatus = status;
    emit stateChanged();
}

void Updater::startWorker(std::function<void()> job, std::function<void()> done,
                          std::function<void(qint64, qint64)> progress)
{
    // The worker is created on the GUI thread, so its finished signal reaches `done` through a
    // queued call in this object's context. Qt drops that call if this updater has been destroyed
    // first.
    auto* worker = new UpdateWorker([job = std::move(job)](UpdateWorker*) { job(); });
    connect(worker, &QThread::finished, this, std::move(done));
    if (progress)
        connect(worker, &UpdateWorker::progress, this, std::move(progress));
    // The worker deletes itself after the `done` connection above, which is made first.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void Updater::checkForUpdate()
{
    // A running check, a known offer or an installation in progress makes a second check a no-op.
    if (m_updateInstalling || !m_offer.url.isEmpty() || m_checking)
        return;
    // Another launcher of this installation may be installing right now: its staging folder and
    // its ".old" files are not ours to clear.
    QLockFile probe(lockPath(m_setup.root));
    // Zero wait: the leftovers are cleared only when no one holds the install lock, and the probe
    // lock is released at once.
    if (probe.tryLock(0)) {
        cleanUpdateLeftovers(m_setup.root);
        probe.unlock();
    }

    m_updateApiUrl = feedAddress(m_setup.feedOverride, m_setup.testChannel);
    m_checking = true;
    // The worker writes this shared result and the `done` lambda reads it on the GUI thread after
    // finished. The job captures only copies, never `this`.
    auto result = std::make_shared<CheckResult>();
    const QString feed = m_updateApiUrl;
    const bool testChannel = m_setup.testChannel;
    const auto cancel = m_cancel;
    trace(QStringLiteral("update: checking %1").arg(feed));
    startWorker([result, feed, testChannel, cancel] { *result = runUpdateCheck(feed, testChannel, cancel); },
                [this, result] { takeCheckResult(result->offer, result->status); });
}

void Updater::takeCheckResult(const std::optional<UpdateOffer>& offer, int status)
{
    // The flag is cleared on every outcome, so a failed check allows the next one.
    m_checking = false;
    if (!offer) {
        trace(QStringLiteral("update: none (feed status %1)").arg(status));
        return;
    }
    // While an installation runs, its offer is kept and a new one is ignored.
    if (m_updateInstalling)
        return;
    m_offer = *offer;
    trace(QStringLiteral("update: %1 available at %2, digest %3")
              .arg(m_offer.tag, m_offer.url, m_offer.sha256.isEmpty() ? QStringLiteral("none") : m_offer.sha256));
    emit stateChanged();
    // In test mode, an offer starts the installation with no user action.
    if (m_setup.updateTest)
        installUpdate();
}

void Updater::installUpdate()
{
    if (m_updateInstalling || m_offer.url.isEmpty())
        return;
    // A busy launcher refuses to install; the user is told to finish first, and the offer stays
    // for a later try.
    if (m_hooks.busy && m_hooks.busy()) {
        if (m_hooks.showDialog)
            m_hooks.showDialog(QStringLiteral("Update"), texts::finishFirst(), {});
        return;
    }
    // One launcher per installation installs; another one that tries meanwhile skips it.
    auto lock = std::make_unique<QLockFile>(lockPath(m_setup.root));
    // A stale-lock time of 0 turns off QLockFile's age-based stale detection, so a lock held by a
    // long download stays valid.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        trace(QStringLiteral("update: another launcher holds %1").arg(lockPath(m_setup.root)));
        if (m_setup.updateTest) {
            finish(texts::otherInstaller());
        } else if (m_hooks.showDialog) {
            m_hooks.showDialog(QStringLiteral("Update"), texts::otherInstaller(), {});
        }
        return;
    }
    // The lock is held for the whole download and install; finish() releases it.
    m_installLock = std::move(lock);
    m_updateInstalling = true;
    m_lastError.clear();
    // -1 marks the percent as unknown until the first progress value with a known length arrives.
    m_percent = -1;
    setStatus(texts::downloading());

    DownloadRequest request;
    request.offer = m_offer;
    request.feed = m_updateApiUrl;
    request.publicKeyHex = m_setup.publicKeyHex;
    auto result = std::make_shared<DownloadResult>();
    const auto cancel = m_cancel;
    auto* worker = new UpdateWorker([request, result, cancel](UpdateWorker* thread) {
        *result = runUpdateDownload(
            request, [thread](qint64 received, qint64 total) { thread->reportProgress(received, total); }, cancel);
    });
    // Progress emitted on the worker thread is queued to onDownloadProgress on the GUI thread.
    connect(worker, &UpdateWorker::progress, this, &Updater::onDownloadProgress);
    connect(worker, &QThread::finished, this, [this, result] {
        onDownloadDone(std::move(result->body), result->error, result->detail);
        // The body has been moved out; the shared result no longer holds the archive.
        result->body = QByteArray();
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    trace(QStringLiteral("update: downloading %1").arg(request.offer.url));
    worker->start();
}

void Updater::onDownloadProgress(qint64 received, qint64 total)
{
    // A missing or zero total leaves the percent at -1. For example, 30 of 120 MB gives 25, and
    // the signal fires only when that whole number changes.
    if (!m_updateInstalling || total <= 0)
        return;
    const int percent = static_cast<int>(received * 100 / total);
    if (percent == m_percent)
        return;
    m_percent = percent;
    emit progressChanged(percent);
    // At 100 % the bytes are all in, so the status moves straight to installing.
    setStatus(percent < 100 ? texts::downloadingPercent(percent) : texts::installing());
}

void Updater::onDownloadDone(QByteArray body, const QString& error, const QString& detail)
{
    if (!error.isEmpty()) {
        trace(QStringLiteral("update: download refused: %1%2").arg(error, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail)));
        finish(error);
        return;
    }
    // unpack only writes and extracts into update_tmp; the installation is untouched until
    // swapFiles.
    const QString unpackError = unpack(std::move(body));
    if (!unpackError.isEmpty()) {
        // A failed unpack leaves nothing behind; the installation itself was never touched.
        QDir(m_setup.root + QStringLiteral("/update_tmp")).removeRecursively();
        finish(unpackError);
        return;
    }
    // The files are swapped once the game has gone; the event loop runs on meanwhile.
    QPointer<Updater> self(this);
    // The QPointer lets the callback do nothing if the updater was destroyed while the game was
    // stopping.
    auto swap = [self] {
        if (Updater* updater = self.data())
            updater->finish(updater->swapFiles());
    };
    // Without a stopGame hook, the swap runs at once on this call stack.
    if (m_hooks.stopGame)
        m_hooks.stopGame(swap);
    else
        swap();
}

QString Updater::unpack(QByteArray body)
{
    const QString root = m_setup.root;
    const QString tmp = root + QStringLiteral("/update_tmp");
    setStatus(texts::installing());
    QString error;

    // Any earlier staging folder is removed first, so only this patch's files end up under
    // "files".
    QDir(tmp).removeRecursively();
    QDir().mkpath(tmp + QStringLiteral("/files"));
    const QString patch = tmp + QStringLiteral("/patch.zip");
    {
        QSaveFile file(patch);
        // A short write or a failed commit counts as failure. QSaveFile only puts the file in
        // place on commit.
        const bool written = file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit();
        if (!written)
            error = texts::cannotWrite();
    }
    // The archive is on disk now; memory holds it no longer.
    body = QByteArray();

    // Extraction runs only when the archive was written completely. The first error is returned;
    // empty means success.
    if (error.isEmpty()) {
        const ExtractResult extracted = extractArchive(patch, tmp + QStringLiteral("/files"));
        trace(QStringLiteral("update: extracted %1 entries%2")
                  .arg(extracted.entries)
                  .arg(extracted.ok ? QString() : QStringLiteral(", failed: ") + extracted.detail));
        if (!extracted.ok)
            error = texts::extractFailed();
    }
    return error;
}

QString Updater::swapFiles()
{
    const QString tmp = m_setup.root + QStringLiteral("/update_tmp");
    // Files are installed from the staging folder. A non-empty error means the install was rolled
    // back.
    const InstallResult installed = installPatchFiles(m_setup.root, tmp + QStringLiteral("/files"));
    trace(QStringLiteral("update: %1 file(s) installed%2")
              .arg(installed.installed.size())
              .arg(installed.error.isEmpty() ? QString() : QStringLiteral(", rolled back: ") + installed.error));
    // The staging folder is removed on success and on failure alike.
    QDir(tmp).removeRecursively();
    return installed.error;
}

void Updater::finish(const QString& error)
{
    // The lock is released before any hook runs, so another launcher can install as soon as this
    // one ends. An absent lock, as after a refused tryLock, is skipped.
    m_updateInstalling = false;
    m_percent = -1;
    if (m_installLock)
        m_installLock->unlock();
    m_installLock.reset();

    // Test runs write "ok <tag>" or the error text to update_result.txt and quit without a dialog
    // or restart.
    if (m_setup.updateTest) {
        QFile result(m_setup.root + QStringLiteral("/update_result.txt"));
        if (result.open(QIODevice::WriteOnly | QIODevice::Truncate))
            result.write((error.isEmpty() ? QStringLiteral("ok ") + m_offer.tag : error).toUtf8());
        result.close();
        trace(QStringLiteral("update: test run ends: %1").arg(error.isEmpty() ? QStringLiteral("ok ") + m_offer.tag : error));
        emit stateChanged();
        if (m_hooks.quit)
            m_hooks.quit();
        return;
    }
    if (error.isEmpty()) {
        setStatus(texts::installing());
        // The restart follows the player's OK on the "updated" note.
        QPointer<Updater> self(this);
        // The restart starts the executable again in the root with its instance arguments, then
        // quits; the trace records whether the start succeeded.
        auto restart = [self] {
            Updater* updater = self.data();
            if (!updater)
                return;
            const QStringList arguments = restartArguments(updater->m_setup.instance);
            const bool started =
                QProcess::startDetached(updater->m_setup.executablePath, arguments, updater->m_setup.root);
            trace(QStringLiteral("update: restart %1 %2: %3")
                      .arg(updater->m_setup.executablePath, arguments.join(QLatin1Char(' ')),
                           started ? QStringLiteral("started") : QStringLiteral("did not start")));
            if (updater->m_hooks.quit)
                updater->m_hooks.quit();
        };
        // With a dialog hook, the restart waits for the player to close the note; without one it
        // happens at once.
        if (m_hooks.showDialog)
            m_hooks.showDialog(QStringLiteral("Update"), texts::updatedTo(m_offer.tag), restart);
        else
            restart();
        return;
    }
    // The error stays on the button through buttonText until another installation clears it. The
    // parked game is started again.
    m_lastError = error;
    setStatus(error);
    if (m_hooks.startGame)
        m_hooks.startGame();
    if (m_hooks.showDialog)
        m_hooks.showDialog(QStringLiteral("Update"), error, {});
}

void Updater::loadPatchNotes()
{
    // Loading and Loaded block repeats; Failed allows another try.
    if (m_notesState == NotesState::Loading || m_notesState == NotesState::Loaded)
        return;
    m_notesState = NotesState::Loading;
    // Before any check has run, the feed address is computed here the same way checkForUpdate
    // does.
    const QString feed = m_updateApiUrl.isEmpty() ? feedAddress(m_setup.feedOverride, m_setup.testChannel) : m_updateApiUrl;
    const bool testChannel = m_setup.testChannel;
    const auto cancel = m_cancel;
    auto result = std::make_shared<std::optional<QString>>();
    startWorker([result, feed, testChannel, cancel] { *result = runPatchNotesLoad(feed, testChannel, cancel); },
                [this, result] { takePatchNotes(*result); });
}

void Updater::takePatchNotes(const std::optional<QString>& notes)
{
    // An empty optional means failure; the notes already held are kept.
    if (notes) {
        m_patchNotes = *notes;
        m_notesState = NotesState::Loaded;
    } else {
        m_notesState = NotesState::Failed;
    }
    trace(notes ? QStringLiteral("update: patch notes loaded") : QStringLiteral("update: patch notes failed"));
    emit notesChanged();
}

} // namespace kq

#include "updater.moc"
