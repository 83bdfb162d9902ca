// SPDX-License-Identifier: MIT
#include "setting_row.h"

#include "ui/console_widgets.h"
#include "ui/look.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace kq {

namespace {

// This is the summed width of a console row's controls (labels that are not help labels included)
// above which its help labels go under the row instead of beside the controls.
constexpr int kWideControls = 380;

int widthOf(const QWidget* widget)
{
    // The widest of the three measures is used, so a widget whose minimum exceeds its size hint is
    // not undercounted.
    return std::max({widget->sizeHint().width(), widget->minimumWidth(), widget->minimumSizeHint().width()});
}

/// The console row's box. Its controls sit beside the caption while they fit there and move
/// under it on a narrow window, so a row never needs more width than its widest part.
class SettingBox : public PaintedBox
{
public:
    SettingBox(QLabel* caption, QHBoxLayout* controls, QVBoxLayout* column, QHBoxLayout* top)
        : m_caption(caption), m_controls(controls), m_column(column), m_top(top)
    {
    }

    // The minimum width is the larger of caption and controls, not their sum, because the controls
    // can move under the caption. Example: a 250 px caption, 300 px controls and margins of 20 and
    // 16 give 336.
    QSize minimumSizeHint() const override
    {
        QSize least = PaintedBox::minimumSizeHint();
        const QMargins margins = m_column->contentsMargins();
        least.setWidth(std::max(m_caption->minimumWidth(), m_controls->minimumSize().width()) + margins.left() +
                       margins.right());
        return least;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base resize runs first so width() already holds the new size when arrange() checks
        // it.
        PaintedBox::resizeEvent(event);
        arrange();
    }

private:
    void arrange()
    {
        const QMargins margins = m_column->contentsMargins();
        // The controls fit beside the caption when the margins, caption, spacing and the controls'
        // preferred width add up to no more than the box's width. Example: 20 + 250 + 14 + 400 +
        // 16 = 700, so a 650 px box puts them under the caption.
        const bool beside = margins.left() + m_caption->minimumWidth() + m_top->spacing() +
                                m_controls->sizeHint().width() + margins.right() <=
                            width();
        // The controls move only when the outcome changes. m_beside starts true, matching
        // consoleRow, which first puts the controls in the top row.
        if (beside == m_beside)
            return;
        m_beside = beside;
        (beside ? static_cast<QLayout*>(m_column) : m_top)->removeItem(m_controls);
        // Clearing the parent lets the other layout adopt the controls; a layout that still has a
        // parent cannot be inserted elsewhere.
        m_controls->setParent(nullptr);
        // Position 1 in the top row is after the caption and before the trailing stretch. Position
        // 1 in the column is right under the top row, above any help labels added there.
        if (beside)
            m_top->insertLayout(1, m_controls, 1);
        else
            m_column->insertLayout(1, m_controls);
        // The minimum and hint change with the arrangement, so the enclosing layout is told to
        // recompute.
        updateGeometry();
    }

    QLabel* m_caption;
    QHBoxLayout* m_controls;
    QVBoxLayout* m_column;
    QHBoxLayout* m_top;
    bool m_beside = true;
};

QHBoxLayout* consoleRow(const QString& caption, const QList<QWidget*>& widgets)
{
    auto* title = new QLabel(caption);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("background: transparent; font-size: 19px; font-weight: 700;"));
    // The 250 px fixed caption width is the caption minimum that arrange() and minimumSizeHint()
    // count with.
    title->setFixedWidth(250);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(20, 6, 16, 6);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    top->addLayout(row, 1);
    // Holds the caption at the left while the controls are under it.
    top->addStretch(0);
    column->addLayout(top);

    auto* box = new SettingBox(title, row, column, top);
    box->setObjectName(QStringLiteral("settingBox"));
    box->setMinimumHeight(64);
    box->setLayout(column);

    // Help labels are every label but the first widget and the sub-headings.
    QList<QLabel*> help;
    int controlsWidth = 0;
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(widgets.at(i));
        if (i > 0 && label && label->objectName() != QLatin1String("h3"))
            help.append(label);
        else
            controlsWidth += widthOf(widgets.at(i));
    }
    // The choice between help labels beside and under the row is made once, here, from the widths
    // at build time. Unlike the controls, help labels never move afterwards.
    const bool below = controlsWidth > kWideControls;
    for (QWidget* widget : widgets) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label || !help.contains(label)) {
            row->addWidget(widget);
            continue;
        }
        label->setWordWrap(true);
        // Grey unless the label reports an error ("err"), which must stay red.
        label->setStyleSheet(
            QStringLiteral("QLabel { background: transparent; color: #ACACAC; font-size: 15px; } "
                           "QLabel#err { color: #FF5A47; }"));
        // A zero minimum lets a long wrapped help label shrink instead of widening the row.
        label->setMinimumWidth(0);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Help labels beside the controls take the spare width (stretch 1). Help labels under the
        // row are added after the loop, so they follow the controls in the column.
        if (!below)
            row->addWidget(label, 1);
    }
    row->addStretch();
    if (below) {
        for (QLabel* label : std::as_const(help))
            column->addWidget(label);
    }

    // The box is wrapped in a margin-free horizontal layout, so the caller receives a layout like
    // the classic row and the box takes the whole width.
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box, 1);
    return outer;
}

QHBoxLayout* classicRow(const QString& caption, const QList<QWidget*>& widgets)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* title = makeLabel(caption.toUpper(), QStringLiteral("ddLabel"));
    title->setTextFormat(Qt::PlainText);
    title->setFixedWidth(190);
    row->addWidget(title);
    for (QWidget* widget : widgets) {
        auto* label = qobject_cast<QLabel*>(widget);
        // Word-wrapped labels get stretch 1 and share the spare width; every other widget keeps
        // its own width before the trailing stretch.
        row->addWidget(widget, label && label->wordWrap() ? 1 : 0);
    }
    row->addStretch();
    return row;
}

} // namespace

QHBoxLayout* settingRow(const QString& caption, const QList<QWidget*>& widgets)
{
    // The look is checked on every call, so rows follow the style the look is in when the section
    // is built.
    return consoleLook() ? consoleRow(caption, widgets) : classicRow(caption, widgets);
}

QLabel* helpLabel(const QString& text)
{
    QLabel* label = makeLabel(text, QStringLiteral("muted"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace kq
