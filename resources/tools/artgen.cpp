// SPDX-License-Identifier: MIT
// Build-time renderer of the drawn art: reads a manifest of "svg<TAB>output<TAB>width<TAB>height"
// lines and writes each picture as PNG, JPEG (over black) or ICO, chosen by the output's suffix.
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
#include <cstdio>

namespace {

bool renderOne(const QString& svg, const QString& output, int width, int height)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "artgen: cannot read %s\n", qPrintable(svg));
        return false;
    }
    const QString suffix = QFileInfo(output).suffix().toLower();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(suffix == QLatin1String("jpg") ? Qt::black : Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    QDir().mkpath(QFileInfo(output).absolutePath());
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
