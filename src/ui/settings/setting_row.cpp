// SPDX-License-Identifier: MIT
#include "setting_row.h"

#include "ui/console_widgets.h"
#include "ui/look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace kq {

namespace {

constexpr int kWideControls = 380;

int widthOf(const QWidget* widget)
{
    return std::max({widget->sizeHint().width(), widget->minimumWidth(), widget->minimumSizeHint().width()});
}

QHBoxLayout* consoleRow(const QString& caption, const QList<QWidget*>& widgets)
{
    auto* box = new PaintedBox;
    box->setObjectName(QStringLiteral("settingBox"));
    box->setMinimumHeight(64);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 6, 16, 6);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    column->addLayout(row);

    auto* title = new QLabel(caption, box);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("background: transparent; font-size: 19px; font-weight: 700;"));
    title->setFixedWidth(250);
    row->addWidget(title);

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
        label->setMinimumWidth(0);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!below)
            row->addWidget(label, 1);
    }
    row->addStretch();
    if (below) {
        for (QLabel* label : std::as_const(help))
            column->addWidget(label);
    }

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
        row->addWidget(widget, label && label->wordWrap() ? 1 : 0);
    }
    row->addStretch();
    return row;
}

} // namespace

QHBoxLayout* settingRow(const QString& caption, const QList<QWidget*>& widgets)
{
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
