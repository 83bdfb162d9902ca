// SPDX-License-Identifier: MIT
#include "replay_list_page.h"

#include "core/logs.h"
#include "look.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kq {

namespace {
// Builds a label whose text is set only after the format is fixed to plain text, so a string from
// a replay file that looks like markup is shown as typed rather than rendered as rich text.
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    QLabel* label = makeLabel(QString(), objectName, parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
} // namespace

// Stacks the heading, a hidden message line and a scroll area that takes the rest of the height.
// The rows live in `m_rows`, the scroll area's widget.
ReplayListPage::ReplayListPage(ReplayListHooks hooks, QWidget* parent) : QWidget(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("replayList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(QStringLiteral("REPLAYS"), QStringLiteral("h2"), this));
    m_message = plainLabel(QString(), QStringLiteral("muted"), this);
    m_message->setWordWrap(true);
    setWidgetId(m_message, QStringLiteral("replayMessage"));
    m_message->hide();
    layout->addWidget(m_message);
    // The rows scroll on their own: the Profile page does not.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("replayScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // With the transparent style above and no autofill here, the page's own background shows
    // behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    m_rows = new QWidget;
    m_rows->setAutoFillBackground(false);
    auto* rowsOuter = new QVBoxLayout(m_rows);
    rowsOuter->setContentsMargins(0, 0, 12, 0);
    rowsOuter->setSpacing(0);
    // The rows go into an inner layout so that a rebuild can empty it with `takeAt` without
    // touching the stretch after it in `rowsOuter`, which keeps a short list packed at the top.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    rowsOuter->addLayout(m_rowsLayout);
    rowsOuter->addStretch(1);
    scroll->setWidget(m_rows);
    layout->addWidget(scroll, 1);
    // The store is read when the list first comes into view, not while the window is built.
    m_stale = true;
}

void ReplayListPage::showEvent(QShowEvent* event)
{
    // The base handler runs first. The first show always rebuilds because the constructor leaves
    // the list stale.
    QWidget::showEvent(event);
    if (m_stale)
        refreshReplayList();
}

void ReplayListPage::showError(const QString& text)
{
    // This text wins over the hook's message in `refreshMessage` until a star or Play click clears
    // it.
    m_ownError = text;
    refreshMessage();
}

void ReplayListPage::refreshMessage()
{
    QString text = m_ownError;
    bool error = !text.isEmpty();
    // With no error of its own and no message hook, the line gets empty text and no error colour.
    if (text.isEmpty() && m_hooks.message)
        std::tie(text, error) = m_hooks.message();
    // An empty style sheet removes the red left by an earlier error.
    m_message->setStyleSheet(error ? QStringLiteral("color: #D33030;") : QString());
    showText(m_message, text);
}

void ReplayListPage::refreshReplayList()
{
    // A list out of sight is read again when it is shown.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    QElapsedTimer timer;
    timer.start();
    // Old rows are removed with `deleteLater` because this rebuild can run from inside a click on
    // a row's own button (Star, Show more). The row then stays alive until that click has
    // finished.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // With no list hook the listing is empty, which leads to the "No replays yet" line below.
    const ReplayListing listing = m_hooks.list ? m_hooks.list(m_limit) : ReplayListing{};
    QWidget* firstNew = nullptr;
    // This is the index of the first row that the last "Show more" added. With the first limit of
    // 30 it is 0, so the first row's Play button takes focus. After one "Show more" the limit is
    // 60 and row 30 takes focus.
    const int previouslyShown = m_limit - kMoreStep;
    for (qsizetype i = 0; i < listing.rows.size(); ++i) {
        QWidget* row = buildRow(listing.rows.at(i));
        m_rowsLayout->addWidget(row);
        if (i == previouslyShown)
            firstNew = row;
    }
    if (listing.rows.isEmpty())
        m_rowsLayout->addWidget(
            plainLabel(QStringLiteral("No replays yet. Every match you play is saved here."), QStringLiteral("muted"), m_rows));
    // The button shows how many replays are left. A click raises the limit by 30 and rebuilds, and
    // the rebuild removes this button along with the rows.
    if (listing.leftOver > 0) {
        QPushButton* more = makeButton(QStringLiteral("Show more (%1)").arg(listing.leftOver), QStringLiteral("ghost"),
                                       QString(), m_rows);
        setWidgetId(more, QStringLiteral("replayMore"));
        connect(more, &QPushButton::clicked, this, [this] {
            m_limit += kMoreStep;
            refreshReplayList();
        });
        m_rowsLayout->addWidget(more, 0, Qt::AlignLeft);
    }
    if (firstNew) {
        // The Play button is found by its widget id, not by its position in the row.
        for (QPushButton* button : firstNew->findChildren<QPushButton*>()) {
            if (widgetId(button) == QLatin1String("replayPlay"))
                button->setFocus();
        }
    }
    refreshMessage();
    // The time counts everything from clearing the old rows to filling the message line.
    trace(QStringLiteral("timing: replay list made in %1 ms").arg(timer.elapsed()));
}

QWidget* ReplayListPage::buildRow(const ReplayRow& r)
{
    auto* row = new QWidget(m_rows);
    row->setObjectName(QStringLiteral("replayRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    QLabel* result = plainLabel(r.result, QString(), row);
    // The fixed widths of 60, 100 and 260 keep the columns aligned from row to row. Only the
    // opponent column stretches.
    result->setFixedWidth(60);
    result->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(r.resultColour));
    h->addWidget(result);
    QLabel* time = plainLabel(r.time, QStringLiteral("muted"), row);
    time->setFixedWidth(100);
    h->addWidget(time);
    QLabel* fighters = plainLabel(r.fighters, QString(), row);
    fighters->setFixedWidth(260);
    h->addWidget(fighters);
    QLabel* opponent = plainLabel(r.opponent, QStringLiteral("muted"), row);
    opponent->setMinimumWidth(60);
    h->addWidget(opponent, 1);
    // A version chip is added only when the row carries chip text.
    if (!r.versionChip.isEmpty()) {
        QLabel* chip = plainLabel(r.versionChip, QStringLiteral("chip"), row);
        if (m_hooks.toolTips)
            chip->setToolTip(QStringLiteral("Recorded with another game version - it may play differently."));
        h->addWidget(chip);
    }
    QLabel* sticker = plainLabel(r.ranked ? QStringLiteral("RANKED") : QStringLiteral("FOR FUN"),
                                 r.ranked ? QStringLiteral("stickerGold") : QStringLiteral("stickerBlue"), row);
    h->addWidget(sticker);

    QPushButton* star = makeButton(r.starred ? QStringLiteral("★") : QStringLiteral("☆"), QStringLiteral("ghostSmall"), QString(), row);
    setWidgetId(star, QStringLiteral("replayStar"));
    if (m_hooks.toolTips)
        star->setToolTip(r.starred ? QStringLiteral("Starred: never deleted. Click to unstar.")
                                   : QStringLiteral("Star: keep this replay for good."));
    // The path is captured by value, so the lambda does not depend on the row data after the
    // build. With no `toggleStar` hook a click just rebuilds the list. A failed move rebuilds
    // first and then shows the error.
    connect(star, &QPushButton::clicked, this, [this, path = r.path] {
        m_ownError.clear();
        if (m_hooks.toggleStar && !m_hooks.toggleStar(path)) {
            refreshReplayList();
            showError(QStringLiteral("The replay could not be moved."));
            return;
        }
        refreshReplayList();
    });
    h->addWidget(star);

    QPushButton* play = makeButton(QStringLiteral("Play"), QStringLiteral("join"), QString(), row);
    setWidgetId(play, QStringLiteral("replayPlay"));
    // After the hook runs, the message line is read again so that whatever the hook reported
    // appears.
    connect(play, &QPushButton::clicked, this, [this, path = r.path] {
        m_ownError.clear();
        if (m_hooks.play)
            m_hooks.play(path);
        refreshMessage();
    });
    h->addWidget(play);

    QPushButton* remove = makeButton(QStringLiteral("Delete"), QStringLiteral("ghostSmall"), QString(), row);
    setWidgetId(remove, QStringLiteral("replayDelete"));
    // Delete takes two clicks. The first click changes the text to "Sure?" and starts this 3000 ms
    // timer. A second click while it runs deletes the replay. When it runs out, the text goes back
    // and the next click arms it again. The timer is a child of the button, so it goes away with
    // the row.
    auto* disarm = new QTimer(remove);
    disarm->setSingleShot(true);
    disarm->setInterval(kDeleteArmMs);
    connect(disarm, &QTimer::timeout, remove, [remove] { remove->setText(QStringLiteral("Delete")); });
    connect(remove, &QPushButton::clicked, this, [this, remove, disarm, path = r.path] {
        if (!disarm->isActive()) {
            remove->setText(QStringLiteral("Sure?"));
            disarm->start();
            return;
        }
        disarm->stop();
        if (m_hooks.remove)
            m_hooks.remove(path);
        // Rebuilt after this click has finished: the button belongs to the row being replaced.
        QTimer::singleShot(0, this, &ReplayListPage::refreshReplayList);
    });
    h->addWidget(remove);
    return row;
}

ReplayListPage* placeReplayList(QWidget* profilePage, ReplayListHooks hooks)
{
    // With no page or no layout nothing is built and the caller gets null.
    if (!profilePage || !profilePage->layout())
        return nullptr;
    auto* page = new ReplayListPage(std::move(hooks), profilePage);
    // The list takes the page's free height, so its rows scroll instead of being squeezed.
    if (auto* layout = qobject_cast<QVBoxLayout*>(profilePage->layout()))
        layout->insertWidget(layout->count() - 1, page, 100);
    else
        profilePage->layout()->addWidget(page);
    return page;
}

} // namespace kq
