// SPDX-License-Identifier: MIT
#include "settings_page.h"

#include "ui/look.h"
#include "ui/page_ids.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace kq {

QStringList settingsSectionNames()
{
    // This order has to match the SettingsSection values, because buildSettingsPage picks layouts
    // and names by those indexes.
    return {QStringLiteral("GRAPHICS"),       QStringLiteral("AUDIO"),
            QStringLiteral("ONLINE"),         QStringLiteral("CONTROLLER"),
            QStringLiteral("BUTTON MAPPING"), QStringLiteral("KEYBOARD MAPPING"),
            QStringLiteral("BUILD GAME"),     QStringLiteral("VOICE BETA")};
}

int firstSettingsSection(std::optional<int> requested)
{
    // With no request the page starts at GRAPHICS, and any request is clamped. For example, 12
    // gives 7 and -1 gives 0.
    return std::clamp(requested.value_or(SectionGraphics), 0, SectionCount - 1);
}

namespace {

/// A section whose rows are not there yet: its title and one line saying so.
void fillPlaceholder(QVBoxLayout* layout, const QString& name)
{
    QWidget* section = layout->parentWidget();
    QLabel* title = makeLabel(name, QStringLiteral("h3"), section);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    QLabel* note =
        makeLabel(QStringLiteral("This section is not available yet."), QStringLiteral("muted"), section);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    layout->addStretch(1);
}

} // namespace

SettingsPage buildSettingsPage(const SettingsPageSetup& setup, QWidget* parent)
{
    SectionPageSetup frame;
    // Cased like the navigation and the other pages' titles.
    frame.title = QStringLiteral("SETTINGS");
    frame.sectionNames = settingsSectionNames();
    frame.currentIndex = firstSettingsSection(setup.currentSection);
    frame.done = setup.done;
    frame.onTab = setup.sectionChosen;

    SettingsPage page;
    page.frame = buildSectionPage(frame, parent);
    page.frame.page->setProperty("pageId", static_cast<int>(PageSettings));
    // The loop assumes the frame built one layout for each of the SectionCount names. Only BUILD
    // GAME gets real rows; every other section shows its placeholder.
    for (int i = 0; i < SectionCount; ++i) {
        QVBoxLayout* layout = page.frame.sectionLayouts.at(i);
        if (i == SectionBuildGame)
            page.build = new BuildSection(layout, setup.builder, setup.store, setup.buildHooks);
        else
            fillPlaceholder(layout, frame.sectionNames.at(i));
    }
    return page;
}

} // namespace kq
