// SPDX-License-Identifier: MIT
// Build-time renderer of the drawn art: reads a manifest of "svg<TAB>output<TAB>width<TAB>height"
// lines and writes each picture as PNG, JPEG (over black) or ICO, chosen by the output's suffix.
// An ICO holds every standard size up to the one named, each drawn from the SVG at that size.
// The fonts named on the command line are the only fonts the pictures may use, so the result
// does not depend on the machine that builds it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <QtEndian>
#include <algorithm>
#include <cstdio>

namespace {

QImage draw(QSvgRenderer& renderer, int width, int height, const QColor& ground)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, width, height));
    return image;
}

void putLe16(QByteArray& out, int value)
{
    char bytes[2];
    qToLittleEndian<quint16>(static_cast<quint16>(value), bytes);
    out.append(bytes, 2);
}

void putLe32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    out.append(bytes, 4);
}

/// One icon image as a 32-bit bottom-up DIB with its (empty) AND mask.
QByteArray dibEntry(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray out;
    putLe32(out, 40);
    putLe32(out, static_cast<quint32>(size));
    putLe32(out, static_cast<quint32>(size * 2)); // colour and mask rows together
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, 0); // uncompressed
    putLe32(out, static_cast<quint32>(size * size * 4 + maskStride * size));
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            putLe32(out, row[x]); // ARGB32 is B, G, R, A in little-endian memory
    }
    out.append(QByteArray(maskStride * size, '\0'));
    return out;
}

/// An ICO file with the square sizes 16 to 256 that are not above the size asked for.
bool writeIco(QSvgRenderer& renderer, const QString& output, int largest)
{
    QList<QByteArray> entries;
    QList<int> sizes;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        if (size > largest)
            break;
        sizes << size;
        entries << dibEntry(draw(renderer, size, size, Qt::transparent));
    }
    QByteArray file;
    putLe16(file, 0);
    putLe16(file, 1);
    putLe16(file, static_cast<int>(entries.size()));
    quint32 offset = static_cast<quint32>(6 + 16 * entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int size = sizes.at(i);
        file.append(static_cast<char>(size >= 256 ? 0 : size));
        file.append(static_cast<char>(size >= 256 ? 0 : size));
        file.append('\0'); // no palette
        file.append('\0');
        putLe16(file, 1);
        putLe16(file, 32);
        putLe32(file, static_cast<quint32>(entries.at(i).size()));
        putLe32(file, offset);
        offset += static_cast<quint32>(entries.at(i).size());
    }
    for (const QByteArray& entry : std::as_const(entries))
        file.append(entry);
    QFile out(output);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(output));
        return false;
    }
    return true;
}

bool renderOne(const QString& svg, const QString& output, int width, int height)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "artgen: cannot read %s\n", qPrintable(svg));
        return false;
    }
    const QString suffix = QFileInfo(output).suffix().toLower();
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (suffix == QLatin1String("ico"))
        return writeIco(renderer, output, std::min(width, height));
    QImage image = draw(renderer, width, height, suffix == QLatin1String("jpg") ? QColor(Qt::black) : QColor(Qt::transparent));
    QImageWriter writer(output, suffix == QLatin1String("jpg") ? QByteArray("jpeg") : suffix.toLatin1());
    if (suffix == QLatin1String("jpg")) {
        writer.setQuality(86);
        writer.setOptimizedWrite(true);
        writer.setProgressiveScanWrite(true);
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    if (!writer.write(image)) {
        std::fprintf(stderr, "artgen: cannot write %s: %s\n", qPrintable(output),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: artgen MANIFEST [FONT.ttf ...]\n");
        return 2;
    }
    for (int i = 2; i < args.size(); ++i) {
        if (QFontDatabase::addApplicationFont(args.at(i)) < 0) {
            std::fprintf(stderr, "artgen: cannot load font %s\n", qPrintable(args.at(i)));
            return 1;
        }
    }
    QFile manifest(args.at(1));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "artgen: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QTextStream in(&manifest);
    int failures = 0;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'));
        if (fields.size() != 4)
            continue;
        if (!renderOne(fields.at(0), fields.at(1), fields.at(2).toInt(), fields.at(3).toInt()))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
