// SPDX-License-Identifier: MIT
#include "layout_check.h"

#include "console_widgets.h"
#include "look.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <cmath>
#include <limits>
#include <optional>

namespace kq {

namespace {

/// A widget's painting is scaled by at least 1: below a ratio of 1 every widget is painted at
/// full size into a smaller area and loses its right and lower part.
qreal paintSqueeze(const QWidget* window)
{
    // The window's device pixel ratio is taken as the paint scale. Only a ratio strictly between 0
    // and 1 squeezes: 0.75 gives 0.75, while 2, 1 or 0 all give 1.
    const qreal ratio = window->devicePixelRatio();
    return ratio > 0 && ratio < 1 ? ratio : 1.0;
}

QString sizeText(qreal width, qreal height)
{
    // Both sizes round up before printing, so a need of 12.3 by 9 reads as 13x9 and a fraction is
    // not hidden.
    return QStringLiteral("%1x%2").arg(std::ceil(width)).arg(std::ceil(height));
}

QString rectText(const QRect& r)
{
    // Printed as x,y then width x height, for example 10,20 300x40.
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

/// The text a button shows: mnemonic marks removed, a doubled one kept once.
QString shownText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Each ampersand with a character after it is dropped and that character kept, so "&Save"
    // gives "Save" and "R&&D" gives "R&D". A lone ampersand at the end fails the bounds test and
    // stays.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            if (text.at(i) != QLatin1Char('&'))
                out += text.at(i);
            else
                out += QLatin1Char('&');
            continue;
        }
        out += text.at(i);
    }
    return out;
}

// Pixels a widget's text needs against pixels its widget gives it. checked stays false for a
// widget with nothing to measure, and clippedText then reports nothing.
struct Room
{
    qreal needWidth = 0;
    qreal needHeight = 0;
    qreal haveWidth = 0;
    qreal haveHeight = 0;
    QString text;
    bool checked = false;
};

Room buttonRoom(const QPushButton* button)
{
    Room room;
    room.text = shownText(button->text());
    // A button without shown text is not measured.
    if (room.text.isEmpty())
        return room;
    room.checked = true;
    // The option is set up like the painted button: state, icon, icon size and flatness. This
    // makes the style return the contents rectangle the text really gets. The option takes the raw
    // text with its marks, while the metrics measure the shown text.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetricsF metrics(button->font());
    room.needWidth = metrics.horizontalAdvance(room.text);
    // An icon adds its width plus a 4 px gap before the text.
    if (!button->icon().isNull())
        room.needWidth += button->iconSize().width() + 4;
    room.needHeight = metrics.height();
    room.haveWidth = contents.width();
    room.haveHeight = contents.height();
    return room;
}

Room labelRoom(const QLabel* label)
{
    Room room;
    room.text = label->text();
    // Labels with no text, and labels showing a pixmap, are not measured.
    if (room.text.isEmpty() || !label->pixmap().isNull())
        return room;
    room.checked = true;
    const QSize least = label->minimumSizeHint();
    room.needWidth = least.width();
    // A wrapping label needs the height it takes at its current width. Any other label needs its
    // minimum size hint.
    room.needHeight = label->wordWrap() ? label->heightForWidth(label->width()) : least.height();
    room.haveWidth = label->width();
    room.haveHeight = label->height();
    return room;
}

Room editRoom(const QLineEdit* edit)
{
    Room room;
    // Typed text scrolls within the field; a placeholder that does not fit is cut.
    room.text = edit->text().isEmpty() ? edit->placeholderText() : QString();
    if (room.text.isEmpty())
        return room;
    room.checked = true;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    // The option copies what a line edit paints with: a frame width only when it has a frame, and
    // the sunken state. The style's contents rectangle then has the text margins taken off.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
    const QFontMetricsF metrics(edit->font());
    room.needWidth = metrics.horizontalAdvance(room.text);
    room.needHeight = metrics.height();
    // The line edit keeps 2 px beside and 1 px above and below its text.
    room.haveWidth = contents.width() - 4;
    room.haveHeight = contents.height() - 2;
    return room;
}

Room comboRoom(const QComboBox* combo)
{
    Room room;
    room.text = combo->currentText();
    // Only an exact QComboBox is measured. Comparing the meta-object itself, rather than casting,
    // leaves subclasses out.
    if (room.text.isEmpty() || combo->metaObject() != &QComboBox::staticMetaObject)
        return room;
    room.checked = true;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = room.text;
    // The current item's icon counts toward the need, as for push buttons.
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QFontMetricsF metrics(combo->font());
    room.needWidth = metrics.horizontalAdvance(room.text);
    if (!option.currentIcon.isNull())
        room.needWidth += option.iconSize.width() + 4;
    room.needHeight = metrics.height();
    room.haveWidth = field.width();
    room.haveHeight = field.height();
    return room;
}

Room checkBoxRoom(const QCheckBox* box)
{
    Room room;
    room.text = shownText(box->text());
    if (room.text.isEmpty())
        return room;
    room.checked = true;
    // The need is the box's whole size hint, measured against the widget's full width. The height
    // needed is one line of the font.
    const QSize hint = box->sizeHint();
    room.needWidth = hint.width();
    room.needHeight = box->fontMetrics().height();
    room.haveWidth = box->width();
    room.haveHeight = box->height();
    return room;
}

/// A custom-painted widget: what it reports as cut short, or all of it when painting is
/// squeezed.
std::optional<LayoutFault> paintedClip(const QWidget* widget, const QString& cut, const QString& text,
                                       qreal squeeze)
{
    // A widget's own report of cut text wins. Otherwise, any squeeze below 1 reports its whole
    // text, since all of it is painted smaller than laid out.
    if (!cut.isEmpty())
        return LayoutFault{LayoutFault::Clipped, widget, cut, QStringLiteral("painted cut short")};
    if (squeeze < 1)
        return LayoutFault{LayoutFault::Clipped, widget, text,
                           QStringLiteral("painted at %1 of its size").arg(squeeze, 0, 'f', 2)};
    return std::nullopt;
}

std::optional<LayoutFault> clippedText(const QWidget* widget, qreal squeeze)
{
    // The two custom-painted kinds are asked first and return at once. Any class not matched below
    // leaves room unchecked.
    if (auto* action = qobject_cast<const ConsoleAction*>(widget))
        return paintedClip(widget, action->clippedText(), action->text(), squeeze);
    if (auto* tile = qobject_cast<const ModeTile*>(widget))
        return paintedClip(widget, tile->clippedText(), tile->text(), squeeze);
    Room room;
    if (auto* label = qobject_cast<const QLabel*>(widget))
        room = labelRoom(label);
    else if (auto* button = qobject_cast<const QPushButton*>(widget))
        room = buttonRoom(button);
    else if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        room = editRoom(edit);
    else if (auto* combo = qobject_cast<const QComboBox*>(widget))
        room = comboRoom(combo);
    else if (auto* box = qobject_cast<const QCheckBox*>(widget))
        room = checkBoxRoom(box);
    if (!room.checked)
        return std::nullopt;
    // The room shrinks by the squeeze and gets 1 px of slack. Example: a need of 101x18 against
    // 120x24 at 0.8 has 96x19.2. Since 101 > 97, this gives "needs 101x18, has 96x20".
    const qreal width = room.haveWidth * squeeze;
    const qreal height = room.haveHeight * squeeze;
    if (room.needWidth <= width + 1 && room.needHeight <= height + 1)
        return std::nullopt;
    return LayoutFault{LayoutFault::Clipped, widget, room.text,
                       QStringLiteral("needs %1, has %2")
                           .arg(sizeText(room.needWidth, room.needHeight), sizeText(width, height))};
}

/// True when the widget is the viewport of a scroll area (its children may lie beyond it
/// vertically: that is what scrolling is for).
bool isViewport(const QWidget* widget)
{
    // A widget counts as a viewport only if its direct parent is a scroll area and returns it as
    // viewport.
    auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

std::optional<LayoutFault> outside(const QWidget* widget, const QWidget* window)
{
    // The window itself, and widgets with zero width or height, are never reported here.
    if (widget == window || widget->width() <= 0 || widget->height() <= 0)
        return std::nullopt;
    // The widget's rectangle in window coordinates, compared with the bounds built below.
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // Every parent bounds its children, and so does the window; inside a scroll area only the
    // sides do: above and below, the content scrolls into view.
    int left = 0, right = window->width(), top = 0, bottom = window->height();
    bool scrolled = false;
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget()) {
        // Once a viewport is reached on the way up, that ancestor and all above it bound only the
        // sides.
        scrolled = scrolled || isViewport(parent);
        const QPoint at = parent->mapTo(window, QPoint(0, 0));
        // Each ancestor narrows the bounds by intersection. Right edges compare x plus width: a
        // widget at x 700 and 102 wide in an 800 px window ends at 802 > 801, so it is reported.
        left = std::max(left, at.x());
        right = std::min(right, at.x() + parent->width());
        if (!scrolled) {
            top = std::max(top, at.y());
            bottom = std::min(bottom, at.y() + parent->height());
        }
    }
    if (scrolled) {
        // With a viewport anywhere above, there is no vertical bound at all. Halved limits let the
        // -1 and +1 below run without overflow.
        top = std::numeric_limits<int>::min() / 2;
        bottom = std::numeric_limits<int>::max() / 2;
    }
    // One pixel of rounding is not a fault.
    if (rect.left() >= left - 1 && rect.x() + rect.width() <= right + 1 && rect.top() >= top - 1 &&
        rect.y() + rect.height() <= bottom + 1)
        return std::nullopt;
    // Inside a scroll area, the reported room borrows the widget's own top and height, since only
    // the sides bound it.
    const QRect room = scrolled ? QRect(left, rect.y(), right - left, rect.height())
                                : QRect(left, top, right - left, bottom - top);
    return LayoutFault{LayoutFault::Outside, widget, QString(),
                       QStringLiteral("at %1, room %2").arg(rectText(rect), rectText(room))};
}

std::optional<LayoutFault> sideways(const QWidget* widget)
{
    auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
    // A horizontal bar maximum above 0 is the number of pixels by which the content is wider than
    // the view.
    if (!area || !area->horizontalScrollBar() || area->horizontalScrollBar()->maximum() <= 0)
        return std::nullopt;
    return LayoutFault{LayoutFault::Sideways, widget, QString(),
                       QStringLiteral("content %1 px wider than its view")
                           .arg(area->horizontalScrollBar()->maximum())};
}

bool ownLook(const QString& sheet)
{
    // A plain substring search: any sheet that mentions background or border counts as a look of
    // its own.
    return sheet.contains(QLatin1String("background")) || sheet.contains(QLatin1String("border"));
}

std::optional<LayoutFault> unstyled(const QWidget* widget)
{
    auto* button = qobject_cast<const QPushButton*>(widget);
    // Custom-painted buttons carry their look in their class.
    if (!button || button->metaObject() != &QPushButton::staticMetaObject)
        return std::nullopt;
    // A name found by the selector pattern is enough. An unnamed button with no such sheet is
    // always reported, since the pattern captures at least one character.
    if (ownLook(button->styleSheet()) || styledButtonNames(button).contains(button->objectName()))
        return std::nullopt;
    return LayoutFault{LayoutFault::Unstyled, widget, shownText(button->text()),
                       QStringLiteral("object name \"%1\" has no look").arg(button->objectName())};
}

bool shown(const QWidget* widget, const QWidget* root)
{
    // Counted as shown when it is in the same top-level window, not hidden relative to root, and
    // root itself is visible.
    return widget->window() == root->window() && widget->isVisibleTo(root) && root->isVisible();
}

QString kindName(LayoutFault::Kind kind)
{
    switch (kind) {
    case LayoutFault::Clipped:
        return QStringLiteral("clipped");
    case LayoutFault::Outside:
        return QStringLiteral("outside");
    case LayoutFault::Sideways:
        return QStringLiteral("sideways");
    case LayoutFault::Unstyled:
        return QStringLiteral("unstyled");
    }
    // Empty for a value outside the enum.
    return QString();
}

QString oneLine(QString text)
{
    // Keeps one fault on one tab-separated line: newlines become a literal \n and tabs become
    // spaces.
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

QStringList styledButtonNames(const QWidget* button)
{
    // Compiled once. It captures the name that follows QPushButton# in each selector.
    static const QRegularExpression selector(QStringLiteral("QPushButton#([A-Za-z0-9_-]+)"));
    QStringList sheets;
    if (qApp)
        sheets << qApp->styleSheet();
    // The application sheet is read first, then each ancestor's sheet from the nearest up. The
    // button's own sheet is not read here.
    for (const QWidget* w = button ? button->parentWidget() : nullptr; w; w = w->parentWidget())
        sheets << w->styleSheet();
    QStringList names;
    for (const QString& sheet : std::as_const(sheets)) {
        for (auto it = selector.globalMatch(sheet); it.hasNext();) {
            const QString name = it.next().captured(1);
            // Each name is kept once, in the order it was first found.
            if (!names.contains(name))
                names << name;
        }
    }
    return names;
}

QList<LayoutFault> checkLayout(const QWidget* root)
{
    QList<LayoutFault> faults;
    // A null or hidden root yields no faults.
    if (!root || !root->isVisible())
        return faults;
    const QWidget* window = root->window();
    const qreal squeeze = paintSqueeze(window);
    // Root comes first, then all its descendants at any depth.
    QList<const QWidget*> widgets{root};
    for (const QWidget* child : root->findChildren<QWidget*>())
        widgets << child;
    QSet<const QWidget*> cut;
    // A window of the launcher's own (the quick menu) lies within the main window.
    if (const QWidget* owner = window->parentWidget(); owner && root == window) {
        const QRect mine = window->geometry();
        const QRect room = owner->window()->geometry();
        if (!room.adjusted(-1, -1, 1, 1).contains(mine)) {
            // Putting the window in cut suppresses Outside faults for everything inside it.
            cut.insert(window);
            faults << LayoutFault{LayoutFault::Outside, window, QString(),
                                  QStringLiteral("window at %1, main window %2").arg(rectText(mine), rectText(room))};
        }
    }
    for (const QWidget* widget : std::as_const(widgets)) {
        if (!shown(widget, root))
            continue;
        // Clipped text is checked for every shown widget, even under a cut parent.
        if (auto fault = clippedText(widget, squeeze))
            faults << *fault;
        // A widget cut off with its parent is named once, by the parent.
        bool parentCut = false;
        // Walks every ancestor, past root too. A parent is found in cut only if it was visited,
        // and reported, earlier in this loop.
        for (const QWidget* p = widget->parentWidget(); p && !parentCut; p = p->parentWidget())
            parentCut = cut.contains(p);
        if (!parentCut) {
            if (auto fault = outside(widget, window)) {
                cut.insert(widget);
                faults << *fault;
            }
        }
        // Sideways and Unstyled are checked independently, so one widget can add several faults.
        if (auto fault = sideways(widget))
            faults << *fault;
        if (auto fault = unstyled(widget))
            faults << *fault;
    }
    return faults;
}

QStringList layoutFaultLines(const QWidget* root)
{
    QStringList lines;
    for (const LayoutFault& fault : checkLayout(root)) {
        // Five tab-separated fields. The widget name comes from widgetId, and the text is
        // flattened by oneLine.
        lines << QStringLiteral("%1\t%2\t%3\t%4\t%5")
                     .arg(kindName(fault.kind), QString::fromLatin1(fault.widget->metaObject()->className()),
                          widgetId(fault.widget), oneLine(fault.text), fault.detail);
    }
    return lines;
}

} // namespace kq
