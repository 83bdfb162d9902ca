// SPDX-License-Identifier: MIT
#include "look.h"

#include <QCursor>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <cmath>

namespace kq {

namespace {
// Written only through setConsoleLook; the factories in this file read it directly, so it must be
// set before any button, icon or badge is made, or they get the wrong ratio and resources.
bool g_consoleLook = false;

// A function-local static map, created on first use, keyed by the combined value built in
// rankPixmap. It also keeps null pixmaps, so a missing badge is looked up once and not reloaded on
// each request.
QHash<qint64, QPixmap>& rankCache()
{
    static QHash<qint64, QPixmap> cache;
    return cache;
}
} // namespace

void setConsoleLook(bool console)
{
    g_consoleLook = console;
}

bool consoleLook()
{
    return g_consoleLook;
}

// Only tags 1, 2, 3 and 8 have a colour; any other tag gets a default-constructed, invalid QColor,
// which callers can test with isValid().
QColor tagColour(int tag)
{
    switch (tag) {
    case 1:
        return QColor(QStringLiteral("#EFBC23"));
    case 2:
        return QColor(QStringLiteral("#4FC3F7"));
    case 3:
        return QColor(QStringLiteral("#E08A3C"));
    case 8:
        return QColor(QStringLiteral("#A78BFA"));
    default:
        return QColor();
    }
}

// The capitals come from the font's capitalisation, not from the string, so the button's text()
// stays exactly as it was given.
bool capitalisedButtonName(const QString& name)
{
    static const QStringList names = {QStringLiteral("cta"),    QStringLiteral("ghost"),
                                      QStringLiteral("update"), QStringLiteral("nav"),
                                      QStringLiteral("tab"),    QStringLiteral("pill"),
                                      QStringLiteral("join"),   QStringLiteral("ghostSmall")};
    return names.contains(name);
}

// Style comes from the object name: capitalised names get an upper-case font, "update" also gets a
// drop shadow, and "cta", "ghost" or "update" buttons with text but no icon get the
// "arrow_forward" icon.
QPushButton* makeButton(const QString& text, const QString& objectName, const QString& iconName,
                        QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    if (capitalisedButtonName(objectName)) {
        QFont font = button->font();
        font.setCapitalization(QFont::AllUppercase);
        button->setFont(font);
    }
    if (objectName == QLatin1String("update")) {
        auto* shadow = new QGraphicsDropShadowEffect(button);
        shadow->setColor(QColor(239, 188, 35, 150));
        shadow->setBlurRadius(40);
        shadow->setOffset(0, 3);
        button->setGraphicsEffect(shadow);
    }
    QString icon = iconName;
    const bool arrowed = objectName == QLatin1String("cta") || objectName == QLatin1String("ghost") ||
                         objectName == QLatin1String("update");
    if (icon.isEmpty() && !text.isEmpty() && arrowed)
        icon = QStringLiteral("arrow_forward");
    setButtonIcon(button, icon);
    return button;
}

// An empty name clears the icon. Otherwise a 20-pixel icon is made from two tints: dark for
// "update" buttons and white for all others when enabled, and white at alpha 100 when disabled.
void setButtonIcon(QPushButton* button, const QString& iconName)
{
    if (!button)
        return;
    if (iconName.isEmpty()) {
        button->setIcon(QIcon());
        return;
    }
    const QColor normal =
        button->objectName() == QLatin1String("update") ? QColor(12, 12, 20) : QColor(255, 255, 255);
    QIcon icon;
    icon.addPixmap(tintedIcon(iconName, normal, 20), QIcon::Normal);
    icon.addPixmap(tintedIcon(iconName, QColor(255, 255, 255, 100), 20), QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
}

// Unchecked, normal tabs are white at alpha 153. Checked, active and selected states share one
// bright white pixmap, and disabled states use alpha 64, so a checked tab stands out from the
// others.
QIcon navIcon(const QString& iconName)
{
    QIcon icon;
    const QPixmap bright = tintedIcon(iconName, QColor(255, 255, 255), 16);
    icon.addPixmap(tintedIcon(iconName, QColor(255, 255, 255, 153), 16), QIcon::Normal, QIcon::Off);
    icon.addPixmap(bright, QIcon::Normal, QIcon::On);
    icon.addPixmap(bright, QIcon::Active, QIcon::Off);
    icon.addPixmap(bright, QIcon::Active, QIcon::On);
    icon.addPixmap(bright, QIcon::Selected, QIcon::Off);
    icon.addPixmap(bright, QIcon::Selected, QIcon::On);
    icon.addPixmap(tintedIcon(iconName, QColor(255, 255, 255, 64), 16), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(tintedIcon(iconName, QColor(255, 255, 255, 64), 16), QIcon::Disabled, QIcon::On);
    return icon;
}

// setText is skipped when the text is unchanged. Visibility is always reapplied, so an empty text
// hides the label even if it was already empty.
void showText(QLabel* label, const QString& text)
{
    if (!label)
        return;
    if (label->text() != text)
        label->setText(text);
    label->setVisible(!text.isEmpty());
}

// "muted" and "err" labels wrap their text. "code" labels get 8 pixels of absolute spacing between
// letters through the font.
QLabel* makeLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    if (objectName == QLatin1String("muted") || objectName == QLatin1String("err"))
        label->setWordWrap(true);
    if (objectName == QLatin1String("code")) {
        // Style sheets cannot space letters; the lobby code is spaced through its font.
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
        label->setFont(font);
    }
    return label;
}

void setWidgetId(QWidget* widget, const QString& id)
{
    if (widget)
        widget->setProperty("widgetId", id);
}

// An empty "widgetId" property counts as no id, so the object name is returned instead.
QString widgetId(const QWidget* widget)
{
    if (!widget)
        return QString();
    const QString id = widget->property("widgetId").toString();
    return id.isEmpty() ? widget->objectName() : id;
}

// The classic style always renders at 2, whatever the screen. The console style follows the
// primary screen and falls back to 1 when there is none.
qreal lookPixelRatio()
{
    if (!g_consoleLook)
        return 2.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// Only the art path is checked for existence; the plain path is returned unchecked.
QString iconResource(const QString& iconName)
{
    const QString art = QStringLiteral(":/art/icons/%1.svg").arg(iconName);
    return QFile::exists(art) ? art : QStringLiteral(":/icons/%1.svg").arg(iconName);
}

// Example: size 20 at ratio 2 gives 40 device pixels, shown as 20 logical pixels. When the SVG is
// invalid, the pixmap stays transparent, and that blank result is still cached under its key.
QPixmap tintedIcon(const QString& iconName, const QColor& colour, int size)
{
    const qreal ratio = lookPixelRatio();
    const int pixels = std::max(1, static_cast<int>(std::lround(size * ratio)));
    // Rendered once per name, colour and size: the bars and pages ask for the same icons often.
    const QString key = QStringLiteral("kq_tinted_%1_%2_%3_%4").arg(iconName, colour.name(QColor::HexArgb)).arg(pixels).arg(ratio);
    if (QPixmap cached; QPixmapCache::find(key, &cached))
        return cached;
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(iconResource(iconName));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (renderer.isValid())
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the rendered alpha and replaces every colour with the tint, so the icon's
    // shape stays and its own colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QString rankResource(int rank)
{
    // The number is padded to two digits: 5 gives "05", while 12 stays "12".
    const QString number = QStringLiteral("%1").arg(rank, 2, 10, QLatin1Char('0'));
    return g_consoleLook ? QStringLiteral(":/ranks_console/%1.png").arg(number)
                         : QStringLiteral(":/ranks/%1.png").arg(number);
}

// Example: rank 5, height 40 in the console style gives (5000 + 40) * 2 + 1 = 10081. A null result
// is stored when the source is missing or height is 0 or less.
QPixmap rankPixmap(int rank, int height)
{
    // The style joins the key so that a test switching styles never sees the other style's badge.
    const qint64 key = (static_cast<qint64>(rank) * 1000 + height) * 2 + (g_consoleLook ? 1 : 0);
    auto& cache = rankCache();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found.value();
    QPixmap result;
    const QPixmap source(rankResource(rank));
    if (!source.isNull() && height > 0) {
        // The console style never enlarges a badge beyond its logical height. For a 64-pixel
        // source at ratio 1 asked for 80 at screen ratio 1.5, the target is 64 and the result is
        // 96 device pixels.
        if (g_consoleLook) {
            const qreal ratio = lookPixelRatio();
            const int target =
                std::min(height, static_cast<int>(source.height() / source.devicePixelRatio()));
            result = source.scaledToHeight(static_cast<int>(std::lround(target * ratio)),
                                           Qt::SmoothTransformation);
            result.setDevicePixelRatio(ratio);
        } else {
            result = source.scaledToHeight(height, Qt::SmoothTransformation);
        }
    }
    cache.insert(key, result);
    return result;
}

int rankPixmapCacheSize()
{
    return static_cast<int>(rankCache().size());
}

// The result is height * ratio device pixels tall and reports that ratio, so its logical height
// equals the requested height. A null input is returned unchanged.
QPixmap fitToHeight(const QPixmap& pixmap, int height)
{
    if (pixmap.isNull())
        return pixmap;
    const qreal ratio = lookPixelRatio();
    QPixmap scaled =
        pixmap.scaledToHeight(static_cast<int>(std::lround(height * ratio)), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

} // namespace kq
