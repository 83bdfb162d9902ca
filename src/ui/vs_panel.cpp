// SPDX-License-Identifier: MIT
#include "vs_panel.h"

#include "look.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace kq {

namespace {

// Sizes are given in pixels so that they follow the layout's own numbers. A size that rounds below
// one pixel is raised to 1: for example, 0.4 rounds to 0 and becomes 1.
QFont pixelFont(qreal pixels, QFont::Weight weight)
{
    QFont font(QStringLiteral("Bai Jamjuree"));
    font.setPixelSize(std::max(1, qRound(pixels)));
    font.setWeight(weight);
    return font;
}

} // namespace

VsPanel::VsPanel(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(230);
}

void VsPanel::setPlayers(const QJsonObject& left, const QJsonObject& right)
{
    m_left = left;
    m_right = right;
    update();
}

void VsPanel::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void VsPanel::setYouVsOpponent(bool on)
{
    m_youVsOpponent = on;
    update();
}

void VsPanel::setCompact(bool on)
{
    m_compact = on;
    update();
}

void VsPanel::setFighterNames(std::function<QString(int)> names)
{
    m_fighterNames = std::move(names);
    update();
}

// Worked values: a height of 330 gives 1.0, 200 gives about 0.606, 150 gives 0.4545 which is
// raised to 0.55, and 500 gives 1.515 which is lowered to 1.0.
qreal VsPanel::consoleScale(int height)
{
    return std::clamp(height / 330.0, 0.55, 1.0);
}

QString VsPanel::placeholderText(const QJsonObject& player)
{
    // An empty object is checked first. A non-empty object with "hidden" true shows "Opponent
    // found" in place of its fighter, name and rank.
    if (player.isEmpty())
        return QStringLiteral("Waiting for an opponent…");
    if (player.value(QStringLiteral("hidden")).toBool())
        return QStringLiteral("Opponent found");
    return QString();
}

void VsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The console look scales every size by the height factor and drops the caption strip; the
    // other look keeps fixed sizes and scale 1.
    const bool console = consoleLook();
    const qreal scale = console ? consoleScale(height()) : 1.0;
    QRectF area = rect();
    if (!console && !m_caption.isEmpty()) {
        // The caption takes a strip off the top (28 px compact, 36 px otherwise), and the sides
        // and "VS" share only what remains below it.
        const qreal strip = m_compact ? 28 : 36;
        QFont font = pixelFont(15, QFont::DemiBold);
        font.setCapitalization(QFont::AllUppercase);
        painter.setFont(font);
        painter.setPen(QColor(232, 232, 242, 160));
        painter.drawText(QRectF(area.left(), area.top(), area.width(), strip), Qt::AlignCenter, m_caption);
        area.setTop(area.top() + strip);
    }
    // The middle column holds "VS" and the two sides split the rest equally. For example, a width
    // of 800 in the normal, non-compact look gives a middle of 110 and two sides of 345 each.
    const qreal middle = console ? (m_compact ? 90 : 140) * scale : (m_compact ? 80 : 110);
    const qreal sideWidth = (area.width() - middle) / 2;
    paintSide(painter, QRectF(area.left(), area.top(), sideWidth, area.height()), m_left, true, scale);
    // The right side is anchored to the area's right edge, so both sides mirror each other across
    // the middle column.
    paintSide(painter, QRectF(area.right() - sideWidth, area.top(), sideWidth, area.height()), m_right, false,
              scale);
    const qreal vs = console ? (m_compact ? 36 : 52) * scale : (m_compact ? 40 : 60);
    painter.setFont(pixelFont(vs, QFont::Bold));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(area.left() + sideWidth, area.top(), middle, area.height()), Qt::AlignCenter,
                     QStringLiteral("VS"));
}

void VsPanel::paintSide(QPainter& painter, const QRectF& rect, const QJsonObject& player, bool leftSide,
                        qreal scale)
{
    const bool empty = player.isEmpty();
    // In you-vs-opponent mode both sides share one colour. An empty side gets alpha 40 instead of
    // 120, so a missing player looks dimmer.
    QColor side = m_youVsOpponent ? QColor(90, 90, 110)
                                  : (leftSide ? QColor(0xBF, 0x18, 0x02) : QColor(0x16, 0x75, 0xE5));
    side.setAlpha(empty ? 40 : 120);
    // The gradient runs from the side's outer top corner to its inner bottom corner, so the side
    // colour fades toward the middle.
    QLinearGradient gradient(leftSide ? rect.topLeft() : rect.topRight(),
                             leftSide ? rect.bottomRight() : rect.bottomLeft());
    gradient.setColorAt(0, side);
    gradient.setColorAt(0.7, QColor(20, 20, 32));
    gradient.setColorAt(1, QColor(0x0C, 0x0C, 0x14));
    const bool ready = player.value(QStringLiteral("ready")).toBool();
    painter.setBrush(gradient);
    // A ready player gets a 3 px border in the same colour as the READY label drawn below;
    // otherwise the border is a faint 1 px line.
    painter.setPen(ready ? QPen(QColor(242, 140, 40), 3) : QPen(QColor(232, 232, 242, 26), 1));
    const QRectF box = rect.adjusted(2, 2, -2, -2);
    painter.drawRoundedRect(box, 16, 16);

    const QRectF inner = box.adjusted(20 * scale, 14 * scale, -20 * scale, -14 * scale);
    painter.setPen(QColor(232, 232, 242, 170));
    painter.setFont(pixelFont(12 * scale, QFont::DemiBold));
    const QString role = m_youVsOpponent
                             ? (leftSide ? QStringLiteral("YOU") : QStringLiteral("OPPONENT"))
                             : (leftSide ? QStringLiteral("PLAYER 1") : QStringLiteral("PLAYER 2"));
    // The role label sits in the outer top corner and READY in the inner top corner, so the two
    // never overlap.
    painter.drawText(inner, Qt::AlignTop | (leftSide ? Qt::AlignLeft : Qt::AlignRight), role);
    if (ready) {
        painter.setFont(pixelFont(13 * scale, QFont::Bold));
        painter.setPen(QColor(242, 140, 40));
        painter.drawText(inner, Qt::AlignTop | (leftSide ? Qt::AlignRight : Qt::AlignLeft),
                         QStringLiteral("READY"));
    }

    const QString placeholder = placeholderText(player);
    // The placeholder replaces the whole body: no fighter, name, badge or facts are drawn for an
    // empty or hidden side.
    if (!placeholder.isEmpty()) {
        painter.setFont(pixelFont(18 * scale, QFont::Medium));
        painter.setPen(QColor(232, 232, 242, 200));
        painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, placeholder);
        return;
    }
    // A missing "char" gives -1, passed on to the names callback. Without a callback, or when it
    // returns an empty name, the fighter line is skipped and the name moves up.
    const int fighter = player.value(QStringLiteral("char")).toInt(-1);
    const QString fighterName = m_fighterNames ? m_fighterNames(fighter) : QString();
    const Qt::Alignment align = leftSide ? Qt::AlignLeft : Qt::AlignRight;
    // y walks down the side one line at a time. At scale 1 and not compact, the fighter line adds
    // 64.8 and the name line adds 27.
    qreal y = inner.top() + 24 * scale;
    if (!fighterName.isEmpty()) {
        const qreal size = 54 * scale;
        painter.setFont(pixelFont(size, QFont::Bold));
        painter.setPen(Qt::white);
        painter.drawText(
            QRectF(inner.left(), y, inner.width(), size * 1.2), align | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(fighterName, Qt::ElideRight, qRound(inner.width())));
        y += size * 1.2;
    }
    const QColor nameColour = tagColour(player.value(QStringLiteral("tag")).toInt());
    const qreal nameSize = (m_compact ? 15 : 18) * scale;
    painter.setFont(pixelFont(nameSize, QFont::Bold));
    // An invalid colour from tagColour falls back to white.
    painter.setPen(nameColour.isValid() ? nameColour : QColor(Qt::white));
    painter.drawText(QRectF(inner.left(), y, inner.width(), nameSize * 1.4), align | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(player.value(QStringLiteral("name")).toString(),
                                                      Qt::ElideRight, qRound(inner.width())));
    y += nameSize * 1.5;
    const int badgeHeight = qRound((m_compact ? 26 : 40) * scale);
    // A missing rank is passed as -1. A null pixmap leaves x at the inner edge, so the facts start
    // there.
    const QPixmap badge = rankPixmap(player.value(QStringLiteral("rank")).toInt(-1), badgeHeight);
    qreal x = leftSide ? inner.left() : inner.right();
    if (!badge.isNull()) {
        // The pixmap width is divided by its device pixel ratio to get layout units: an 80 px
        // pixmap at ratio 2 takes 40.
        const qreal w = badge.width() / badge.devicePixelRatio();
        painter.drawPixmap(QPointF(leftSide ? x : x - w, y), badge);
        x += leftSide ? w + 10 : -(w + 10);
    }
    painter.setFont(pixelFont(15 * scale, QFont::DemiBold));
    painter.setPen(QColor(0xEF, 0xBC, 0x23));
    // "elo" is preferred, then "mmr", then 0; a missing "region" leaves the second field empty.
    const QString facts =
        QStringLiteral("MMR %1   %2")
            .arg(player.value(QStringLiteral("elo")).toInt(player.value(QStringLiteral("mmr")).toInt()))
            .arg(player.value(QStringLiteral("region")).toString());
    // The facts box spans from the badge to the far edge on the left side, mirrored on the right
    // side.
    const QRectF text = leftSide ? QRectF(x, y, inner.right() - x, badgeHeight)
                                 : QRectF(inner.left(), y, x - inner.left(), badgeHeight);
    painter.drawText(text, align | Qt::AlignVCenter, facts);
}

} // namespace kq
