// SPDX-License-Identifier: MIT
#include "main_frame.h"

#include "page_ids.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kq {

const char* pageTitle(int page)
{
    static const char* const titles[PageCount] = {
        "Ranked", "Casual", "Lobbies", "Lobby", "Profile", "Account",
        "Leaderboard", "Practice", "Settings", "Tournament", "Offline versus", "Exit"};
    return page >= 0 && page < PageCount ? titles[page] : "";
}

MainFrame::MainFrame(bool consoleUi, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("centralRoot"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("topBar"));
    auto* top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(20, 10, 20, 10);
    auto* title = new QLabel(QStringLiteral("TORVAK ONLINE"), m_topBar);
    title->setObjectName(QStringLiteral("appTitle"));
    title->setTextFormat(Qt::PlainText);
    top->addWidget(title);
    top->addStretch(1);
    root->addWidget(m_topBar);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));
    for (int id = 0; id < PageCount; ++id) {
        auto* page = new QWidget(m_pages);
        page->setObjectName(QStringLiteral("page%1").arg(id));
        auto* layout = new QVBoxLayout(page);
        auto* placeholder = new QLabel(QLatin1String(pageTitle(id)), page);
        placeholder->setObjectName(QStringLiteral("pagePlaceholder"));
        placeholder->setTextFormat(Qt::PlainText);
        placeholder->setAlignment(Qt::AlignCenter);
        layout->addWidget(placeholder);
        m_pages->addWidget(page);
    }
    root->addWidget(m_pages, 1);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* bottom = new QHBoxLayout(footer);
    bottom->setContentsMargins(20, 6, 20, 6);
    m_status = new QLabel(footer);
    m_status->setObjectName(QStringLiteral("statusLine"));
    bottom->addWidget(m_status);
    bottom->addStretch(1);
    root->addWidget(footer);
    Q_UNUSED(consoleUi);
}

} // namespace kq
