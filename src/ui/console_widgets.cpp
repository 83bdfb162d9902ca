// SPDX-License-Identifier: MIT
#include "console_widgets.h"

#include "look.h"
#include "pad_glyphs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

namespace kq {

namespace {

// Fonts are set in pixels, so the heights and widths measured from them match the pixel rectangles
// they are drawn into.
QFont pixelFont(int pixels, QFont::Weight weight)
{
    QFont font(QStringLiteral("Bai Jamjuree"));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The gradient runs top to bottom of the given rect, from a lighter red to a darker one.
QLinearGradient redGradient(const QRectF& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor(199, 51, 32));
    gradient.setColorAt(1, QColor(172, 22, 2));
    return gradient;
}

} // namespace

ModeTile::ModeTile(const QString& text, const QString& subtitle, const QString& iconName, QWidget* parent)
    : QPushButton(text, parent), m_subtitle(subtitle), m_iconName(iconName)
{
    setObjectName(QStringLiteral("tile"));
    setCheckable(true);
    // The tile takes no keyboard focus and has a fixed 118 px height. WA_Hover makes Qt repaint it
    // on mouse enter and leave, so the underMouse() border brightens.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(118);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ModeTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rect is inset by 3 px so the lit 3 px border is not clipped at the widget edge.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    // A checked tile whose "away" property is true is drawn like an unchecked one. The subtitle
    // colour below still follows isChecked() alone.
    const bool lit = isChecked() && property("away").toBool() != true;
    if (lit) {
        painter.setBrush(redGradient(r));
        painter.setPen(QPen(QColor(255, 200, 50), 3));
    } else {
        painter.setBrush(QColor(0, 0, 0, 171));
        painter.setPen(QPen(QColor(255, 255, 255, underMouse() ? 128 : 64), 2));
    }
    painter.drawRoundedRect(r, 10, 10);
    const QColor ink = isEnabled() ? QColor(255, 255, 255) : QColor(255, 255, 255, 90);
    painter.drawPixmap(QPointF(r.left() + 14, r.top() + 12), tintedIcon(m_iconName, ink, 36));
    painter.setPen(ink);
    painter.setFont(pixelFont(labelPixelSize(), QFont::Bold));
    // The label band is 26 px high, 54 px above the inset bottom. The subtitle band is 20 px high,
    // 28 px above it.
    painter.drawText(QRectF(r.left() + 14, r.bottom() - 54, r.width() - 20, 26),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.setPen(isChecked() ? QColor(255, 255, 255) : QColor(172, 172, 172));
    painter.setFont(pixelFont(13, QFont::Medium));
    painter.drawText(QRectF(r.left() + 14, r.bottom() - 28, r.width() - 20, 20),
                     Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
}

qreal ModeTile::textRoom() const
{
    // The painted text areas: label and subtitle from left + 14, width - 20 of the inset rect.
    return width() - 6 - 20;
}

int ModeTile::labelPixelSize() const
{
    // 19 px; a long label on a narrow window (six tiles in 1120 px) steps down rather than
    // losing its end.
    for (int pixels = 19; pixels > 15; --pixels) {
        if (QFontMetricsF(pixelFont(pixels, QFont::Bold)).horizontalAdvance(text()) <= textRoom())
            return pixels;
    }
    return 15;
}

QString ModeTile::clippedText() const
{
    const qreal room = textRoom();
    // Returns the label if it overflows at the size labelPixelSize() picked, else the subtitle if
    // it overflows at 13 px, else an empty string.
    if (QFontMetricsF(pixelFont(labelPixelSize(), QFont::Bold)).horizontalAdvance(text()) > room)
        return text();
    if (QFontMetricsF(pixelFont(13, QFont::Medium)).horizontalAdvance(m_subtitle) > room)
        return m_subtitle;
    return QString();
}

void PaintedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 0, 0, 171));
    painter.setPen(QPen(QColor(255, 255, 255, 64), 2));
    // The 1 px inset keeps the 2 px border inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

QString consoleActionText(const QString& text)
{
    QString shown = text;
    // Everything from the first two-spaces-and-parenthesis is dropped, a doubled ampersand becomes
    // one, and the rest is uppercased. So "Save && Quit  (Ctrl+S)" shows as "SAVE & QUIT".
    const int cut = shown.indexOf(QLatin1String("  ("));
    if (cut >= 0)
        shown.truncate(cut);
    shown.replace(QLatin1String("&&"), QLatin1String("&"));
    return shown.toUpper();
}

ConsoleAction::ConsoleAction(QChar glyph, const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_glyph(glyph)
{
    setAttribute(Qt::WA_Hover);
}

void ConsoleAction::setGlyph(QChar glyph)
{
    m_glyph = glyph;
    // updateGeometry is needed because whether a glyph exists changes the width sizeHint()
    // reports.
    updateGeometry();
    update();
}

int ConsoleAction::textPixelSize() const
{
    if (property("compact").toBool())
        return 18;
    // Compact buttons use 18 px. Otherwise a minimum height under 96 gives 22 px, and 96 or more
    // gives 26 px; makeAction's 84 gives 22.
    return minimumHeight() < 96 ? 22 : 26;
}

QSize ConsoleAction::sizeHint() const
{
    const int height = std::max(minimumHeight(), property("compact").toBool() ? 64 : 84);
    const QFontMetrics metrics(pixelFont(textPixelSize(), QFont::Bold));
    const int advance = metrics.horizontalAdvance(consoleActionText(text()));
    // Without a glyph the text gets 44 px of padding. With one, the glyph side is 0.6 of the
    // height less the inset, capped at 60, plus 60 px. At 84 px high that is 46 + 60 = 106.
    const int glyphSpace = m_glyph.isNull() ? 44 : static_cast<int>(std::min((height - 6) * 0.6, 60.0)) + 60;
    return QSize(advance + glyphSpace, height);
}

QSize ConsoleAction::minimumSizeHint() const
{
    // The width may shrink to 120 px in a tight layout; paintEvent then elides the text to fit.
    return QSize(std::min(sizeHint().width(), 120), sizeHint().height());
}

std::pair<qreal, qreal> ConsoleAction::textSpan() const
{
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    qreal left = r.left() + 18;
    if (!m_glyph.isNull())
        left += std::min(0.6 * r.height(), 60.0) + 18;
    return {left, r.right() - 12};
}

QString ConsoleAction::clippedText() const
{
    const auto [left, right] = textSpan();
    const QString shown = consoleActionText(text());
    // The same overflow test as ModeTile::clippedText, done on the uppercased text, with a 17 px
    // medium font for the "sub" property.
    if (QFontMetricsF(pixelFont(textPixelSize(), QFont::Bold)).horizontalAdvance(shown) > right - left)
        return shown;
    const QString sub = property("sub").toString();
    if (QFontMetricsF(pixelFont(17, QFont::Medium)).horizontalAdvance(sub) > right - left)
        return sub;
    return QString();
}

void ConsoleAction::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button draws everything at half opacity, glyph and text included.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    const bool primary = property("primary").toBool();
    const bool hovered = underMouse();
    if (primary) {
        painter.setBrush(redGradient(r));
        painter.setPen(QPen(QColor(255, 255, 255, hovered ? 128 : 70), 2));
    } else {
        painter.setBrush(QColor(0, 0, 0, 171));
        painter.setPen(QPen(QColor(255, 255, 255, hovered ? 128 : 64), 2));
    }
    painter.drawRoundedRect(r, 10, 10);
    // The gold focus ring is drawn only when consoleLook() is false.
    if (hasFocus() && !consoleLook()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 200, 50), 2));
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 9, 9);
    }

    if (!m_glyph.isNull()) {
        // The glyph square uses the same size formula as textSpan(), so the text begins 18 px
        // after it.
        const qreal g = std::min(0.6 * r.height(), 60.0);
        drawPadGlyph(painter, QRectF(r.left() + 18, r.center().y() - g / 2, g, g), m_glyph);
    }
    const auto [textLeft, textRight] = textSpan();
    const int size = textPixelSize();
    const QFont font = pixelFont(size, QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString shown = QFontMetrics(font).elidedText(consoleActionText(text()), Qt::ElideRight,
                                                        static_cast<int>(textRight - textLeft));
    const QString sub = property("sub").toString();
    if (sub.isEmpty()) {
        painter.drawText(QRectF(textLeft, r.top(), textRight - textLeft, r.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
        return;
    }
    const qreal centre = r.center().y();
    // With a sub line, the main text sits in a band ending just past the centre. At 22 px that
    // band runs from centre - 27.5 to centre + 2.2, and the sub line takes the 26 px below centre
    // + 2.
    painter.drawText(QRectF(textLeft, centre - 1.25 * size, textRight - textLeft, 1.35 * size),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
    const QFont subFont = pixelFont(17, QFont::Medium);
    painter.setFont(subFont);
    painter.setPen(primary ? QColor(255, 255, 255) : QColor(172, 172, 172));
    painter.drawText(
        QRectF(textLeft, centre + 2, textRight - textLeft, 26), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(subFont).elidedText(sub, Qt::ElideRight, static_cast<int>(textRight - textLeft)));
}

void StepBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(pixelFont(23, QFont::Bold));
    // The chevrons are pinned 6 px in from each side, and the current text is centred between
    // them.
    const QRectF r = QRectF(rect()).adjusted(6, 0, -6, 0);
    painter.setPen(QColor(255, 200, 50));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("‹"));
    painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("›"));
    painter.setPen(Qt::white);
    painter.drawText(r, Qt::AlignCenter, currentText());
}

BusyVeil::BusyVeil(QWidget* button) : QWidget(button)
{
    setObjectName(QStringLiteral("busyVeil"));
    // The veil lets mouse events through to the button underneath. It watches the button so it can
    // follow its size.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(button->rect());
    button->installEventFilter(this);
}

bool BusyVeil::eventFilter(QObject* watched, QEvent* event)
{
    // On each resize of the button it is re-fitted to the button's whole rect.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyVeil::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 60, 170));
    // The 3 px inset and 10 px radius match the button bodies drawn above, so the grey covers
    // exactly the painted shape.
    painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 10, 10);
}

Ring::Ring(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("padRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ring starts hidden and never takes mouse events; whoever places it must show it.
    hide();
}

void Ring::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 200, 50), 3));
    // The 1.5 px inset puts the 3 px pen fully inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
}

ConsoleAction* makeAction(QChar letter, const QString& text, bool primary, QWidget* parent)
{
    auto* action = new ConsoleAction(letter, text, parent);
    action->setObjectName(QStringLiteral("consoleAction"));
    action->setProperty("primary", primary);
    action->setCursor(Qt::PointingHandCursor);
    // A minimum height of 84 with a fixed vertical policy keeps the action 84 px high, giving
    // textPixelSize() 22 px unless "compact" is set.
    action->setMinimumHeight(84);
    action->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return action;
}

PaintedBox* paintedRow(const QString& caption, QWidget* control, int height, int fontPx)
{
    auto* box = new PaintedBox;
    box->setFixedHeight(height);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(22, 0, 14, 0);
    auto* label = new QLabel(caption, box);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("background: transparent; font-size: %1px; font-weight: 700;").arg(fontPx));
    // The caption takes the stretch, so the optional control is pushed to the right. A null
    // control leaves a caption-only row.
    layout->addWidget(label, 1);
    if (control)
        layout->addWidget(control);
    return box;
}

PaintedBox* setupRow(const QString& button, const QString& colour, const QString& caption, QWidget* control)
{
    auto* box = new PaintedBox;
    box->setObjectName(QStringLiteral("setupRow"));
    box->setFixedHeight(60);
    box->setStyleSheet(QStringLiteral("QFrame#setupRow QComboBox { font-size: 21px; font-weight: 700; "
                                      "border: none; background: transparent; }"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(16, 0, 12, 0);
    layout->setSpacing(12);

    auto* mark = new QLabel(box);
    mark->setFixedWidth(30);
    mark->setTextFormat(Qt::PlainText);
    QChar letter;
    const QString upper = button.toUpper();
    // "RS" maps to S and "LS" to T; any other name maps to its first letter, uppercased.
    if (upper == QLatin1String("RS"))
        letter = QLatin1Char('S');
    else if (upper == QLatin1String("LS"))
        letter = QLatin1Char('T');
    else if (!upper.isEmpty())
        letter = upper.at(0);
    static const QString padLetters = QStringLiteral("ABXYLRTS");
    // The name counts as a pad button only when that letter is in ABXYLRTS and the name is one
    // character or RS, LS, LT or RT. "lt" qualifies, but "Start" does not and is shown as typed.
    const bool padButton =
        !letter.isNull() && padLetters.contains(letter) &&
        (upper.size() == 1 || upper == QLatin1String("RS") || upper == QLatin1String("LS") ||
         upper == QLatin1String("LT") || upper == QLatin1String("RT"));
    QString shownColour = colour;
    // An explicit colour wins. Otherwise a pad button takes its glyph colour, and anything else
    // falls back to white.
    if (padButton && shownColour.isEmpty())
        shownColour = padGlyphColour(letter).name();
    if (shownColour.isEmpty())
        shownColour = QStringLiteral("#FFFFFF");
    mark->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 20px; font-weight: 800;")
            .arg(shownColour));
    const char code = padButton ? static_cast<char>(letter.unicode()) : 0;
    // A, B, X and Y are shown as a 24 px icon. Other pad buttons show their glyph name as text,
    // and non-pad names show the original string.
    if (code == 'A' || code == 'B' || code == 'X' || code == 'Y') {
        mark->setPixmap(padGlyphIcon(letter).pixmap(24, 24));
    } else {
        mark->setText(padButton ? padGlyphName(letter) : button);
    }
    layout->addWidget(mark);

    auto* label = new QLabel(caption, box);
    label->setTextFormat(Qt::PlainText);
    // The fixed 30 px mark and 132 px caption widths put every row's control at the same x, and
    // the control takes the remaining stretch.
    label->setFixedWidth(132);
    label->setStyleSheet(
        QStringLiteral("background: transparent; color: #ACACAC; font-size: 14px; font-weight: 600;"));
    layout->addWidget(label);
    if (control)
        layout->addWidget(control, 1);
    return box;
}

void setBusy(QPushButton* button, bool on)
{
    if (!button)
        return;
    // The veil is found among the button's direct children by object name, so repeated calls with
    // on never stack a second veil.
    auto* veil = button->findChild<BusyVeil*>(QStringLiteral("busyVeil"), Qt::FindDirectChildrenOnly);
    if (on) {
        if (!veil) {
            veil = new BusyVeil(button);
            veil->show();
            veil->raise();
        }
        // Turning busy off deletes only the veil; the button text stays as it was set.
        button->setText(QStringLiteral("LOADING…"));
    } else if (veil) {
        delete veil;
    }
}

} // namespace kq
