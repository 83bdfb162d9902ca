// SPDX-License-Identifier: MIT
#include "section_page.h"

#include "ui/look.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace kq {

namespace {

/// Only the shown section may claim room: a stack is as tall as its tallest page otherwise,
/// and a short section would scroll over the empty space of a long one.
void applySectionPolicies(QStackedWidget* stack, int current, bool console)
{
    // With an ignored vertical policy on every hidden page, the stack's height follows the shown
    // page alone. Horizontally, hidden pages are ignored only in the console style. The classic
    // stack keeps the width of its widest section, so the tabs' content does not change width
    // between tabs.
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* section = stack->widget(i);
        if (i == current) {
            section->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        } else {
            section->setSizePolicy(console ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                                   QSizePolicy::Ignored);
        }
    }
    // The index changes after the policies, and updateGeometry() then makes the parent layout ask
    // for the stack's size hint again.
    stack->setCurrentIndex(current);
    stack->updateGeometry();
}

} // namespace

void showSection(const SectionPage& page, int index)
{
    // A page without a stack, or an index outside the sections, leaves everything unchanged.
    if (!page.sections || index < 0 || index >= page.sections->count())
        return;
    // Checking the tab moves the exclusive group's check to it. setChecked does not emit
    // idClicked, so onTab does not run for this change.
    if (index < page.tabButtons.size())
        page.tabButtons.at(index)->setChecked(true);
    applySectionPolicies(page.sections, index, consoleLook());
}

SectionPage buildSectionPage(const SectionPageSetup& setup, QWidget* parent)
{
    // As in the other builders, the look is read once and decides margins, tab style and
    // arrangement below.
    const bool console = consoleLook();
    SectionPage result;
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    result.page = card;
    auto* layout = new QVBoxLayout(card);
    if (console) {
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(8);
    } else {
        // The title lines up with the titles of the other pages, at the content area's edge.
        layout->setContentsMargins(0, 0, 0, 12);
        layout->setSpacing(14);
    }

    // Header: title (classic), "Log out", "Done".
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    if (!console) {
        QLabel* title = makeLabel(setup.title, QStringLiteral("h1"), card);
        title->setTextFormat(Qt::PlainText);
        header->addWidget(title);
    }
    header->addStretch(1);
    if (setup.withLogOut) {
        result.logOutButton = makeButton(QStringLiteral("Log out"), QStringLiteral("ghost"), QString(), card);
        // The callbacks are copied into the lambdas, so the setup need not outlive the page. An
        // unset callback makes its click do nothing.
        const auto logOut = setup.logOut;
        QObject::connect(result.logOutButton, &QPushButton::clicked, card, [logOut] {
            if (logOut)
                logOut();
        });
        header->addWidget(result.logOutButton);
        header->addSpacing(10);
    }
    result.doneButton = makeButton(QStringLiteral("Done"), QStringLiteral("cta"), QString(), card);
    const auto done = setup.done;
    QObject::connect(result.doneButton, &QPushButton::clicked, card, [done] {
        if (done)
            done();
    });
    header->addWidget(result.doneButton);
    // The console Done button stays in the header layout but hidden, so the header keeps its place
    // under the tabs.
    if (console)
        result.doneButton->hide();

    // Tabs and sections.
    const int count = static_cast<int>(setup.sectionNames.size());
    // The first section is clamped to the tabs present. With 8 names, 12 gives 7 and -3 gives 0.
    // With no names the index is 0 and the stack stays empty.
    const int current = count == 0 ? 0 : std::clamp(setup.currentIndex, 0, count - 1);
    auto* group = new QButtonGroup(card);
    group->setExclusive(true);
    result.sections = new QStackedWidget(card);
    result.sections->setObjectName(QStringLiteral("sections"));
    for (int i = 0; i < count; ++i) {
        QPushButton* tab =
            makeButton(setup.sectionNames.at(i), console ? QStringLiteral("tabSide") : QStringLiteral("tab"),
                       QString(), card);
        tab->setCheckable(true);
        tab->setChecked(i == current);
        if (console)
            tab->setFixedWidth(280);
        // Each tab's group id equals its section's index in the stack, which lets idClicked's id
        // go straight to applySectionPolicies.
        group->addButton(tab, i);
        result.tabButtons.append(tab);

        auto* section = new QWidget(result.sections);
        // Object names run "section0", "section1" and so on, in tab order.
        section->setObjectName(QStringLiteral("section%1").arg(i));
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, console ? 4 : 10, 0, 0);
        sectionLayout->setSpacing(console ? 8 : 14);
        result.sections->addWidget(section);
        result.sectionLayouts.append(sectionLayout);
    }
    // The policies are applied before any click, so the first shown section alone sets the height
    // from the start.
    applySectionPolicies(result.sections, current, console);

    // The lambda captures the stack pointer, not result, which leaves this function by value.
    QStackedWidget* stack = result.sections;
    const auto onTab = setup.onTab;
    // A tab click applies the policies first and runs onTab afterwards, so onTab sees the new
    // section already current.
    QObject::connect(group, &QButtonGroup::idClicked, card, [stack, console, onTab](int index) {
        applySectionPolicies(stack, index, console);
        if (onTab)
            onTab(index);
    });

    // Console style: the tabs form a left column, followed by the header (Log out, hidden Done),
    // and the stack takes the stretch beside them. Classic style: the header comes first, then the
    // tab row, a 1 px line and the stack.
    if (console) {
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        for (QAbstractButton* tab : std::as_const(result.tabButtons))
            column->addWidget(tab);
        column->addLayout(header);
        column->addStretch(1);
        auto* body = new QHBoxLayout;
        body->setSpacing(28);
        body->addLayout(column);
        body->addWidget(result.sections, 1);
        layout->addLayout(body, 1);
    } else {
        layout->addLayout(header);
        auto* tabRow = new QHBoxLayout;
        tabRow->setSpacing(6);
        for (QAbstractButton* tab : std::as_const(result.tabButtons))
            tabRow->addWidget(tab);
        tabRow->addStretch(1);
        layout->addLayout(tabRow);
        auto* line = new QFrame(card);
        line->setObjectName(QStringLiteral("sectionLine"));
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: #242430;"));
        layout->addWidget(line);
        layout->addWidget(result.sections, 1);
    }
    return result;
}

} // namespace kq
