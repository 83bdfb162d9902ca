// SPDX-License-Identifier: MIT
#include "build_section.h"

#include "core/logs.h"
#include "core/settings_store.h"
#include "builder/game_builder.h"
#include "setting_row.h"
#include "ui/console_widgets.h"
#include "ui/look.h"
#include "ui/sheets.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace kq {

// The section widget (the layout's parent) becomes this object's parent, so the object lives and
// dies with it. The builder is held in a QPointer and may be null: the controls are still built,
// but refresh() returns early and the Log button does nothing.
BuildSection::BuildSection(QVBoxLayout* layout, GameBuilder* builder, const SettingsStore* store,
                           BuildSectionHooks hooks)
    : QObject(layout->parentWidget()), m_builder(builder), m_store(store), m_hooks(std::move(hooks))
{
    QWidget* section = layout->parentWidget();
    // The look is read once, here. The console style gets a lettered 'A' action with a wider
    // minimum, and the classic style gets a "ghost" button. Everything after this handles the
    // button only as a QAbstractButton.
    const bool console = consoleLook();

    QLabel* intro =
        makeLabel(QStringLiteral("The game is built on this PC from your own Torvak Xbox 360 copy "
                                 "(an ISO file or a folder with the extracted disc). The package "
                                 "contains no game code or data."),
                  QStringLiteral("muted"), section);
    intro->setTextFormat(Qt::PlainText);
    layout->addWidget(intro);

    if (console) {
        ConsoleAction* action = makeAction(QLatin1Char('A'), QString(), true, section);
        action->setMinimumWidth(480);
        m_buildButton = action;
    } else {
        m_buildButton = makeButton(QString(), QStringLiteral("ghost"), QString(), section);
    }
    // The button starts with no text; refresh() fills it from the builder's buildUi(), so the
    // click handler is the same whatever the button currently reads.
    connect(m_buildButton, &QAbstractButton::clicked, this, &BuildSection::buildGameFromCopy);

    m_logButton = makeButton(QStringLiteral("Log"), QStringLiteral("ghost"), QString(), section);
    // The openFile hook takes precedence over the desktop services. A failed default open is only
    // traced, and the player sees nothing.
    connect(m_logButton, &QPushButton::clicked, this, [this] {
        if (!m_builder)
            return;
        const QString path = m_builder->logPath();
        if (m_hooks.openFile)
            m_hooks.openFile(path);
        else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            trace(QStringLiteral("build: no application opens %1").arg(path));
    });

    m_buildStatus = makeLabel(QString(), QStringLiteral("muted"), section);
    m_buildStatus->setTextFormat(Qt::PlainText);
    m_buildStatus->setWordWrap(true);
    layout->addLayout(settingRow(QStringLiteral("Game files"), {m_buildButton, m_logButton, m_buildStatus}));

    // The 0–100 range matches the percentage that refresh() copies from BuildUi::progress.
    m_buildProgress = new QProgressBar(section);
    m_buildProgress->setObjectName(QStringLiteral("buildProgress"));
    m_buildProgress->setRange(0, 100);
    m_buildProgress->setTextVisible(false);
    if (console) {
        // The application sheet caps progress bars at 6 px; this one is taller.
        m_buildProgress->setStyleSheet(QStringLiteral(
            "QProgressBar { background: rgba(255,255,255,0.18); border: none; border-radius: 7px; "
            "max-height: 14px; } "
            "QProgressBar::chunk { background: #FFC832; border-radius: 7px; }"));
    }
    // The console style's 14 px height also needs the bar's own style sheet above, whose
    // max-height replaces the application's 6 px cap; the classic style keeps that cap.
    m_buildProgress->setFixedHeight(console ? 14 : 6);
    layout->addWidget(m_buildProgress);
    layout->addStretch(1);

    // Every later update comes from uiChanged. The direct call fills the empty texts right away
    // instead of waiting for the first signal.
    if (m_builder)
        connect(m_builder, &GameBuilder::uiChanged, this, &BuildSection::refresh);
    refresh();
}

void BuildSection::refresh()
{
    if (!m_builder)
        return;
    // All texts, the status style, the progress value and its visibility come from one BuildUi
    // snapshot per refresh.
    const BuildUi ui = m_builder->buildUi();
    m_buildStatus->setText(ui.status);
    // The label is only re-polished when the style name really changes, so repeated refreshes with
    // the same style cost nothing.
    if (m_buildStatus->objectName() != ui.statusStyle) {
        // The colour comes from the style sheet by object name: polish again for the new one.
        m_buildStatus->setObjectName(ui.statusStyle);
        m_buildStatus->style()->unpolish(m_buildStatus);
        m_buildStatus->style()->polish(m_buildStatus);
        m_buildStatus->update();
    }
    m_buildButton->setText(ui.buttonText);
    // Only the match state decides whether the button is enabled; an unset matchBusy hook counts
    // as not busy.
    m_buildButton->setEnabled(!(m_hooks.matchBusy && m_hooks.matchBusy()));
    m_buildButton->update();
    // The Log button is enabled only while the builder's log file exists on disk, checked again on
    // every refresh.
    m_logButton->setEnabled(QFileInfo::exists(m_builder->logPath()));
    m_buildProgress->setValue(ui.progress);
    m_buildProgress->setVisible(ui.progressVisible);
}

void BuildSection::buildGameFromCopy()
{
    // The builder is copied into a QPointer of its own so that the lambda below captures it and
    // not this.
    const QPointer<GameBuilder> builder = m_builder;
    // When the builder does not prepare a build from a copy, no copy is asked for.
    if (!builder || !builder->prepareBuildFromCopy())
        return;
    // The answer comes later: this section may be rebuilt or gone by then, the builder not.
    auto chosen = [builder](const QString& path) {
        // An empty path and a builder deleted in the meantime are both dropped without any call.
        if (builder && !path.isEmpty())
            builder->checkCopy(path);
    };
    // A set chooseCopy hook replaces the sheet and the file dialogs completely.
    if (m_hooks.chooseCopy)
        m_hooks.chooseCopy(chosen);
    else
        askForCopy(chosen);
}

void BuildSection::askForCopy(std::function<void(const QString& path)> chosen)
{
    // The window is guarded because the sheet answers later, possibly after the window has gone.
    const QPointer<QWidget> window = m_buildButton->window();
    // The "built_from" setting holds the last copy built from. Without a store, the dialog opens
    // at its own default directory.
    const QString lastCopy = m_store ? m_store->value(QStringLiteral("built_from")).toString() : QString();
    askSheet(window, QStringLiteral("Game files"),
             QStringLiteral("Your Torvak Xbox 360 copy: an ISO file or a folder with the extracted disc."),
             {QStringLiteral("ISO file…"), QStringLiteral("Folder…"), QStringLiteral("Cancel")},
             [window, lastCopy, chosen = std::move(chosen)](int answer) {
                 // askSheet numbers its buttons from 1, so 1 is "ISO file…", 2 is "Folder…" and 3
                 // is "Cancel"; 0 means the sheet was dismissed. Every answer but 1 and 2 ends
                 // here.
                 if (!window || (answer != 1 && answer != 2))
                     return;
                 // A window-modal dialog that answers through its signal, not a nested loop.
                 auto* dialog = new QFileDialog(window);
                 // Each answer builds a fresh dialog that deletes itself when it closes, so
                 // repeated questions do not pile up dialogs.
                 dialog->setAttribute(Qt::WA_DeleteOnClose);
                 if (answer == 1) {
                     dialog->setWindowTitle(QStringLiteral("Torvak ISO"));
                     dialog->setFileMode(QFileDialog::ExistingFile);
                     dialog->setNameFilter(QStringLiteral("Xbox 360 ISO (*.iso);;All files (*)"));
                     // An ISO file dialog starts in the folder holding the last copy, while a
                     // folder dialog starts at the last copy itself.
                     if (!lastCopy.isEmpty())
                         dialog->setDirectory(QFileInfo(lastCopy).absolutePath());
                 } else {
                     dialog->setWindowTitle(QStringLiteral("Folder with the extracted disc"));
                     dialog->setFileMode(QFileDialog::Directory);
                     dialog->setOption(QFileDialog::ShowDirsOnly);
                     if (!lastCopy.isEmpty())
                         dialog->setDirectory(lastCopy);
                 }
                 // fileSelected is only emitted when the player accepts, so cancelling the dialog
                 // never calls chosen. With the dialog as context, the connection ends when the
                 // dialog is deleted.
                 QObject::connect(dialog, &QFileDialog::fileSelected, dialog, chosen);
                 // open() shows the dialog window-modal and returns immediately; the answer
                 // arrives only through fileSelected.
                 dialog->open();
             });
}

} // namespace kq
