// SPDX-License-Identifier: MIT
#include "game_layout.h"

#include "core/installation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>

namespace kq {

// The root is made absolute and cleaned once here, so every path() result is absolute and resolved
// against the working directory at construction time.
GameLayout::GameLayout(QString root) : m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

QString GameLayout::path(const QString& relative) const
{
    // cleanPath collapses doubled slashes and "..", so a relative path with ".." can resolve
    // outside the root.
    return QDir::cleanPath(m_root + QLatin1Char('/') + relative);
}

QString GameLayout::gameExePath() const
{
    // The candidates are tried in this order. If none exists, the native path is still returned so
    // callers have a path to report.
    for (const char* candidate : {"native/torvak.exe", "build/torvak.exe", "torvak.exe"}) {
        const QString full = path(QLatin1String(candidate));
        if (QFileInfo(full).isFile())
            return full;
    }
    return path(QStringLiteral("native/torvak.exe"));
}

bool GameLayout::gameExeExists() const
{
    return QFileInfo(gameExePath()).isFile();
}

QString GameLayout::gameDataDir() const
{
    const QString native = path(QStringLiteral("native/game"));
    return QFileInfo(native).isDir() ? native : path(QStringLiteral("game"));
}

QString GameLayout::profileDir() const
{
    const QString profile = path(QStringLiteral("profile"));
    return QFileInfo(profile).isDir() ? profile : path(QStringLiteral("user"));
}

QString GameLayout::readFirstLine(const QString& relative) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// Without a native exe, a build or root exe counts as Ready. With a native exe, a changed builder
// version forces a rebuild. After that, a matching or empty prebuilt hash counts as Ready.
// Otherwise the kept object files allow a relink, and without them the rebuild kind applies.
GameBuildState GameLayout::buildState() const
{
    auto exists = [this](const char* relative) { return QFileInfo::exists(path(QLatin1String(relative))); };
    if (!exists("native/torvak.exe")) {
        return exists("build/torvak.exe") || exists("torvak.exe") ? GameBuildState::Ready
                                                                  : GameBuildState::NeedsFullBuild;
    }
    // Both spellings are checked so the result holds on case-sensitive file systems. The presence
    // of the xex decides between an update and a full build.
    const GameBuildState rebuild = exists("native/game/default.xex") || exists("native/game/Default.xex")
                                       ? GameBuildState::NeedsUpdate
                                       : GameBuildState::NeedsFullBuild;
    const bool objectsKept = exists("native/obj/keys.json") && exists("native/objects.rsp");
    const QString builderVersion = readFirstLine(QStringLiteral("builder/build.version"));
    // An empty builder version skips this check completely.
    if (!builderVersion.isEmpty() && builderVersion != readFirstLine(QStringLiteral("native/build.version")))
        return rebuild;
    const QString prebuilt = readFirstLine(QStringLiteral("builder/prebuilt.sha"));
    if (prebuilt.isEmpty() || prebuilt == readFirstLine(QStringLiteral("native/prebuilt.sha")))
        return GameBuildState::Ready;
    return objectsKept ? GameBuildState::NeedsRelink : rebuild;
}

bool GameLayout::gameReady() const
{
    return gameExeExists() && buildState() == GameBuildState::Ready;
}

namespace {
// The label is hashed first, so the same bytes under two labels give different hashes. A missing
// or unreadable file hashes as "missing". A read that fails part-way adds the marker after the
// part already hashed.
void addFile(QCryptographicHash& hash, const QString& label, const QString& file)
{
    hash.addData(label.toUtf8());
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        hash.addData(QByteArrayView("missing"));
        return;
    }
    // Streamed: the game program and its libraries are large.
    if (!hash.addData(&f))
        hash.addData(QByteArrayView("missing"));
}
} // namespace

// The order is fixed, and the profile files come sorted, so the same installation gives the same
// fingerprint on every system. The two libraries are looked up beside whichever exe gameExePath
// chose.
QList<QPair<QString, QString>> GameLayout::fingerprintFiles() const
{
    QList<QPair<QString, QString>> files;
    const QString exe = gameExePath();
    const QString exeDir = QFileInfo(exe).absolutePath();
    files.append({QStringLiteral("exe"), exe});
    files.append({QStringLiteral("vrtruntime.dll"), exeDir + QStringLiteral("/vrtruntime.dll")});
    files.append({QStringLiteral("vrtgpu-xenos.dll"), exeDir + QStringLiteral("/vrtgpu-xenos.dll")});
    files.append({QStringLiteral("menu"), path(QStringLiteral("tools/menu_vs.bin"))});
    files.append({QStringLiteral("exclude"), path(QStringLiteral("tools/netplay_exclude.txt"))});
    const QString profile = profileDir();
    for (const QString& relative : listFilesRecursive(profile))
        files.append({QStringLiteral("profile/") + relative, profile + QLatin1Char('/') + relative});
    return files;
}

QString GameLayout::buildFingerprint() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto& [label, file] : fingerprintFiles())
        addFile(hash, label, file);
    // The 16 hex digits are the first 8 of SHA-1's 20 bytes.
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// The key uses only size and modification time, so a change of content that keeps both does not
// change the key.
QString GameLayout::fingerprintKey() const
{
    QStringList parts;
    for (const auto& [label, file] : fingerprintFiles()) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            parts << label + QStringLiteral(" missing");
            continue;
        }
        parts << QStringLiteral("%1 %2 %3")
                     .arg(label)
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return parts.join(QLatin1Char('\n'));
}

QString runFolder(RunKind kind, int instance)
{
    // The initial name also covers a value outside the four cases. Example:
    // runFolder(RunKind::Practice, 2) gives "runs/practice_2".
    const char* name = "online";
    switch (kind) {
    case RunKind::Online:
        name = "online";
        break;
    case RunKind::Practice:
        name = "practice";
        break;
    case RunKind::Offline:
        name = "offline";
        break;
    case RunKind::Customize:
        name = "customize";
        break;
    }
    return QStringLiteral("runs/%1_%2").arg(QLatin1String(name)).arg(instance);
}

QStringList listFilesRecursive(const QString& dir)
{
    QStringList result;
    const QDir base(dir);
    if (!base.exists())
        return result;
    // Hidden files are listed too, so they are included in both the copy and the fingerprint.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        result << base.relativeFilePath(it.next());
    // Code-unit order, the same on every system whatever its locale.
    std::sort(result.begin(), result.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    return result;
}

bool prepareUserFolder(const QString& userDir, const QString& profileDir)
{
    // The folder is removed first, so files absent from the profile do not survive. A failed
    // removal does not change the result.
    QDir(userDir).removeRecursively();
    bool ok = QDir().mkpath(userDir);
    for (const QString& relative : listFilesRecursive(profileDir)) {
        const QString target = userDir + QLatin1Char('/') + relative;
        // A failed file clears ok, but the loop goes on with the rest.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) ||
            !QFile::copy(profileDir + QLatin1Char('/') + relative, target))
            ok = false;
    }
    return ok;
}

namespace {
// A fresh layout is built on every call, so each free function sees the installation as it is now.
GameLayout processLayout()
{
    return GameLayout(installationRoot());
}
} // namespace

QString gameExePath()
{
    return processLayout().gameExePath();
}
QString gameDataDir()
{
    return processLayout().gameDataDir();
}
QString profileDir()
{
    return processLayout().profileDir();
}
QString readFirstLine(const QString& relative)
{
    return processLayout().readFirstLine(relative);
}
GameBuildState gameBuildState()
{
    return processLayout().buildState();
}
bool gameExeExists()
{
    return processLayout().gameExeExists();
}
bool gameReady()
{
    return processLayout().gameReady();
}
QString buildFingerprint()
{
    return processLayout().buildFingerprint();
}
bool prepareUserFolder(const QString& userDir)
{
    return prepareUserFolder(userDir, processLayout().profileDir());
}

} // namespace kq
