// SPDX-License-Identifier: MIT
#include "update_button.h"

#include "ui/look.h"
#include "update/updater.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace kq {

UpdateButton::UpdateButton(Updater* updater, std::function<void()> open, QWidget* parent)
    : QWidget(parent), m_updater(updater), m_open(std::move(open))
{
    // Both buttons run the same `open` callback; which one is visible depends only on whether the
    // updater knows an update, and with no updater the widget stays on "Patch notes".
    setObjectName(QStringLiteral("updateButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    // The bar stays hidden until refresh sees an installation whose percent lies in 0..99.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(140);
    m_progress->hide();
    row->addWidget(m_progress, 0, Qt::AlignVCenter);

    m_notes = makeButton(QString(), QStringLiteral("ghostSmall"), QString(), this);
    m_notes->setObjectName(QStringLiteral("ghostSmall"));
    m_notes->setProperty("updateRole", QStringLiteral("notes"));
    m_offer = makeButton(QStringLiteral("Update available"), QStringLiteral("update"), QString(), this);
    m_offer->setProperty("updateRole", QStringLiteral("offer"));
    for (QPushButton* button : {m_notes, m_offer}) {
        // The callback is checked on each click, so an empty `open` makes both buttons do nothing.
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_open)
                m_open();
        });
        row->addWidget(button);
    }
    // Both signals re-run refresh; the call at the end of the constructor sets text and visibility
    // before any signal arrives.
    if (m_updater) {
        connect(m_updater, &Updater::stateChanged, this, &UpdateButton::refresh);
        connect(m_updater, &Updater::progressChanged, this, &UpdateButton::refresh);
    }
    refresh();
}

QPushButton* UpdateButton::shownButton() const
{
    // isVisibleTo(this) judges visibility relative to this widget, so the answer holds even while
    // the footer itself is hidden.
    return m_offer->isVisibleTo(this) ? m_offer : m_notes;
}

void UpdateButton::refresh()
{
    if (!m_updater) {
        m_notes->setText(QStringLiteral("Patch notes"));
        m_offer->hide();
        m_progress->hide();
        return;
    }
    const Updater& updater = *m_updater;
    const bool installing = updater.updateInstalling();
    // The gold offer stays while the update is known (also while it installs, disabled).
    const bool offered = installing || !updater.updateUrl().isEmpty();
    m_offer->setVisible(offered);
    m_notes->setVisible(!offered);
    QPushButton* shown = offered ? m_offer : m_notes;
    const QString text = updater.buttonText();
    shown->setText(text);
    shown->setToolTip(text);
    shown->setEnabled(!installing);
    // A negative percent leaves the bar's value unchanged and the bar hidden; at 100 it hides too.
    // For example, installing at 42 shows the bar at 42, and at 100 the bar disappears.
    const int percent = updater.downloadPercent();
    m_progress->setVisible(installing && percent >= 0 && percent < 100);
    if (percent >= 0)
        m_progress->setValue(percent);
}

} // namespace kq
