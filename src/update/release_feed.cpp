// SPDX-License-Identifier: MIT
#include "release_feed.h"

#include "release_version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace kq {

namespace {

// Only an address ending in "/latest" changes: those 7 characters are cut and `with` is appended,
// so ".../releases/latest" with "?per_page=30" becomes ".../releases?per_page=30". Any other
// address, such as an override, comes back unchanged.
QString replaceLatest(const QString& address, const QString& with)
{
    if (!address.endsWith(QLatin1String("/latest")))
        return address;
    return address.left(address.size() - 7) + with;
}

/// The releases of a document: a list as it is, one object as a list of one.
std::optional<QJsonArray> releasesOf(const QByteArray& document)
{
    // A parse error, or a top-level value that is neither an array nor an object, gives nothing.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (doc.isArray())
        return doc.array();
    if (doc.isObject())
        return QJsonArray{doc.object()};
    return std::nullopt;
}

// Returns the first asset with exactly that name. It returns an empty object when there is no
// match or no asset list, and callers test for that with isEmpty.
QJsonObject assetNamed(const QJsonObject& release, const QString& name)
{
    for (const QJsonValue& asset : release.value(QLatin1String("assets")).toArray()) {
        const QJsonObject object = asset.toObject();
        if (object.value(QLatin1String("name")).toString() == name)
            return object;
    }
    return {};
}

// A missing key, or a value that is not a string, gives an empty string.
QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

QString feedAddress(const QString& overrideAddress, bool testChannel)
{
    // An override is used word for word, even on the test channel.
    if (!overrideAddress.isEmpty())
        return overrideAddress;
    const QString builtIn = QLatin1String(kBuiltInFeedAddress);
    return testChannel ? replaceLatest(builtIn, QStringLiteral("?per_page=30")) : builtIn;
}

QString notesAddress(const QString& feed)
{
    return replaceLatest(feed, QStringLiteral("?per_page=15"));
}

QString sha256OfDigestField(const QString& digest)
{
    // The pattern is anchored at both ends and needs the lower-case prefix. So "sha256:" followed
    // by exactly 64 hex digits is the only accepted form, and anything else, an empty field too,
    // gives an empty string.
    static const QRegularExpression form(QStringLiteral("^sha256:([0-9A-Fa-f]{64})$"));
    const QRegularExpressionMatch match = form.match(digest);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

std::optional<UpdateOffer> chooseUpdate(const QByteArray& document, bool testChannel, qint64 running)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !(doc.isArray() || doc.isObject()))
        return std::nullopt;

    QJsonObject candidate;
    if (doc.isArray()) {
        // Starting at 0 means a tag whose releaseVersion is 0 never wins. The strict comparison
        // keeps the first of two releases with equal versions.
        qint64 best = 0;
        for (const QJsonValue& value : doc.array()) {
            const QJsonObject release = value.toObject();
            const QString tag = text(release, "tag_name");
            if (release.value(QLatin1String("draft")).toBool() || isTestTag(tag) != testChannel)
                continue;
            // A release without the patch asset is passed over, so an older release that has it
            // can still win.
            if (assetNamed(release, QLatin1String(kPatchAssetName)).isEmpty())
                continue;
            const qint64 version = releaseVersion(tag);
            if (version > best) {
                best = version;
                candidate = release;
            }
        }
    } else {
        // A single object is not filtered for drafts or for the asset here; a missing patch asset
        // shows up below as an empty URL.
        candidate = doc.object();
        // The latest-release endpoint of the ordinary channel never offers a test release.
        if (!testChannel && isTestTag(text(candidate, "tag_name")))
            return std::nullopt;
    }
    const QString tag = text(candidate, "tag_name");
    // An empty candidate (no list entry qualified), or one not strictly newer than the running
    // version, is not offered.
    if (candidate.isEmpty() || releaseVersion(tag) <= running)
        return std::nullopt;
    const QJsonObject patch = assetNamed(candidate, QLatin1String(kPatchAssetName));
    UpdateOffer offer;
    offer.tag = tag;
    offer.url = text(patch, "browser_download_url");
    // Empty when the asset has no usable digest field; the download then asks the feed again.
    offer.sha256 = sha256OfDigestField(text(patch, "digest"));
    // Empty when the release has no signature asset.
    offer.signatureUrl = text(assetNamed(candidate, QLatin1String(kSignatureAssetName)), "browser_download_url");
    if (offer.url.isEmpty())
        return std::nullopt;
    return offer;
}

QString digestForDownload(const QByteArray& document, const QString& url)
{
    const std::optional<QJsonArray> releases = releasesOf(document);
    // An empty URL is refused at once, so it cannot match an asset whose address field is missing.
    if (!releases || url.isEmpty())
        return {};
    // Searches every asset of every release and takes the first whose download address equals url
    // exactly.
    for (const QJsonValue& release : *releases) {
        for (const QJsonValue& asset : release.toObject().value(QLatin1String("assets")).toArray()) {
            const QJsonObject object = asset.toObject();
            if (text(object, "browser_download_url") == url)
                return sha256OfDigestField(text(object, "digest"));
        }
    }
    return {};
}

std::optional<QString> patchNotesFrom(const QByteArray& document, bool testChannel, qint64 running)
{
    const std::optional<QJsonArray> releases = releasesOf(document);
    if (!releases)
        return std::nullopt;
    QString notes;
    for (const QJsonValue& value : *releases) {
        const QJsonObject release = value.toObject();
        const QString tag = text(release, "tag_name");
        // Releases newer than the running launcher are left out, and so are drafts and releases of
        // the other channel.
        if (release.value(QLatin1String("draft")).toBool() || releaseVersion(tag) > running ||
            isTestTag(tag) != testChannel)
            continue;
        // published_at is cut to its first 10 characters, the date part of an ISO 8601 timestamp.
        // Every section ends with the separator that splitPatchNotes splits at.
        notes += QStringLiteral("## %1  ·  %2\n\n%3\n\n---\n\n")
                     .arg(tag, text(release, "published_at").left(10), text(release, "body").trimmed());
    }
    // An empty string, not nothing, when the list parses but no release qualifies.
    return notes;
}

QList<NotesSection> splitPatchNotes(const QString& notes)
{
    QList<NotesSection> sections;
    static const QRegularExpression heading(QStringLiteral("^## (\\S+)"));
    // SkipEmptyParts drops the empty piece after the last separator that patchNotesFrom appends.
    for (const QString& part : notes.split(QStringLiteral("\n\n---\n\n"), Qt::SkipEmptyParts)) {
        const QString markdown = part.trimmed();
        if (markdown.isEmpty())
            continue;
        // The heading pattern captures the tag up to the first white space, so "## v3.4.1  ·  …"
        // yields "v3.4.1". A part without such a heading gets an empty tag.
        const QRegularExpressionMatch match = heading.match(markdown);
        sections.append({match.hasMatch() ? match.captured(1) : QString(), markdown});
    }
    return sections;
}

} // namespace kq
