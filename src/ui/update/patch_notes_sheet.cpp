// SPDX-License-Identifier: MIT
#include "patch_notes_sheet.h"

#include "ui/look.h"
#include "ui/sheets.h"
#include "update/release_feed.h"
#include "update/update_texts.h"
#include "update/updater.h"

#include <algorithm>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kq {

// Sets up a read-only view where clicking a link never navigates the view itself, because both
// built-in link handlers are turned off. anchorClicked passes only http and https links to the
// system's URL handler. Any other scheme, including relative or fragment links, is ignored. Links
// are shown in gold through the palette.
NotesView::NotesView(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("patchNotesView"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(14);
    QPalette colours = palette();
    colours.setColor(QPalette::Link, QColor(239, 188, 35));
    colours.setColor(QPalette::LinkVisited, QColor(239, 188, 35));
    setPalette(colours);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(url);
    });
}

// Replaces the whole document with the markdown in the GitHub dialect, leaving embedded HTML out
// as markup. It then recolours every link fragment gold.
void NotesView::showMarkdown(const QString& markdown)
{
    document()->setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                      QTextDocument::MarkdownNoHTML));
    // The importer colours links from the application palette; on this dark panel they take
    // the look's gold.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor())
                continue;
            // The cursor spans exactly one fragment, and mergeCharFormat changes only the
            // foreground. The anchor target and the importer's other formatting are kept.
            QTextCursor cursor(document());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat gold;
            gold.setForeground(QColor(239, 188, 35));
            cursor.mergeCharFormat(gold);
        }
    }
    // Each call starts at the top of the text rather than where the previous release was scrolled.
    moveCursor(QTextCursor::Start);
}

// Every resource request, such as an image in the notes, returns an empty value, so the view loads
// nothing from a URL or file.
QVariant NotesView::loadResource(int, const QUrl&)
{
    return {};
}

namespace {

struct NotesWidgets
{
    QLabel* state = nullptr;
    QWidget* body = nullptr;
    QListWidget* list = nullptr;
    NotesView* view = nullptr;
};

// Shows one of three states. While notes are not loaded, the state label shows the loading text or
// the failure text. Once they are loaded, the release list is rebuilt from the split notes. A null
// updater counts as not failed, so it shows the loading text.
void fillNotes(const NotesWidgets& w, Updater* updater)
{
    if (!updater || !updater->patchNotesLoaded()) {
        const bool failed = updater && updater->patchNotesFailed();
        w.state->setText(failed ? texts::notesFailed() : texts::notesLoading());
        w.state->setObjectName(failed ? QStringLiteral("err") : QStringLiteral("muted"));
        // The object name selects the err or muted rule of the style sheet. On a label that is
        // already shown, the change applies only after the style is unpolished and polished again.
        w.state->style()->unpolish(w.state);
        w.state->style()->polish(w.state);
        w.state->show();
        w.body->hide();
        return;
    }
    const QList<NotesSection> sections = splitPatchNotes(updater->patchNotes());
    // Clearing first means a later notesChanged rebuilds the list instead of adding the same
    // releases again.
    w.list->clear();
    for (const NotesSection& section : sections) {
        // Each section becomes one row labelled by its tag, or a dash when the tag is empty. The
        // row keeps the section's markdown under Qt::UserRole for the view to read.
        auto* item = new QListWidgetItem(section.tag.isEmpty() ? QStringLiteral("—") : section.tag, w.list);
        item->setData(Qt::UserRole, section.markdown);
    }
    w.state->setVisible(sections.isEmpty());
    w.state->setText(QString());
    w.body->setVisible(!sections.isEmpty());
    // Selecting the first row emits currentItemChanged, which fills the view with that section's
    // markdown.
    if (!sections.isEmpty())
        w.list->setCurrentRow(0);
}

} // namespace

QFrame* showPatchNotesSheet(QWidget* window, Updater* updater, std::function<void()> install)
{
    const Sheet sheet = openSheet(window, QStringLiteral("Patch notes"));
    sheet.frame->setProperty("patchNotes", true);
    // The panel's minimum size follows the window size at the moment the sheet opens, capped and
    // never negative. A 1280 by 800 window gives 1100 by 600; a 900 by 900 window gives 820 by
    // 620.
    const int width = std::max(0, std::min(window->width() - 80, 1100));
    const int height = std::max(0, std::min(window->height() - 200, 620));
    sheet.panel->setMinimumSize(width, height);

    // The install offer appears only when an update link is known and no install is already
    // running.
    if (updater && !updater->updateUrl().isEmpty() && !updater->updateInstalling()) {
        auto* header = new QFrame(sheet.panel);
        header->setObjectName(QStringLiteral("updateOffer"));
        header->setStyleSheet(QStringLiteral("QFrame#updateOffer { background: rgba(239,188,35,0.10); "
                                             "border: 1px solid rgba(239,188,35,0.45); border-radius: 12px; }"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(18, 12, 14, 12);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        QLabel* title = makeLabel(texts::notesHeader(updater->updateTag()), QStringLiteral("h3"), header);
        title->setTextFormat(Qt::PlainText);
        title->setStyleSheet(QStringLiteral("color: #EFBC23;"));
        QLabel* hint = makeLabel(texts::notesRestartHint(), QStringLiteral("muted"), header);
        hint->setTextFormat(Qt::PlainText);
        words->addWidget(title);
        words->addWidget(hint);
        row->addLayout(words, 1);
        QPushButton* installButton = makeButton(QStringLiteral("Install"), QStringLiteral("update"), QString(), header);
        installButton->setObjectName(QStringLiteral("update"));
        // The sheet is closed with result 1 before install is called, so the sheet's close
        // callback runs first.
        QPointer<QFrame> frame(sheet.frame);
        QObject::connect(installButton, &QPushButton::clicked, sheet.frame, [frame, install] {
            if (frame)
                closeSheet(frame, 1);
            if (install)
                install();
        });
        row->addWidget(installButton, 0, Qt::AlignVCenter);
        sheet.layout->addWidget(header);
    }

    NotesWidgets w;
    w.state = makeLabel(texts::notesLoading(), QStringLiteral("muted"), sheet.panel);
    w.state->setTextFormat(Qt::PlainText);
    w.state->setAlignment(Qt::AlignCenter);
    sheet.layout->addWidget(w.state, 1);

    w.body = new QWidget(sheet.panel);
    auto* columns = new QHBoxLayout(w.body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    w.list = new QListWidget(w.body);
    w.list->setObjectName(QStringLiteral("patchNotesReleases"));
    w.list->setFixedWidth(200);
    w.list->setStyleSheet(QStringLiteral("QListWidget#patchNotesReleases { font-size: 16px; font-weight: 600; }"
                                         "QListWidget#patchNotesReleases::item { padding: 8px 12px; border-radius: 8px; }"
                                         "QListWidget#patchNotesReleases::item:selected { background: #BF1802; color: white; }"
                                         "QListWidget#patchNotesReleases::item:hover:!selected { background: rgba(255,255,255,0.08); }"));
    w.view = new NotesView(w.body);
    w.view->setStyleSheet(QStringLiteral("QTextBrowser#patchNotesView { background: rgba(255,255,255,0.04); "
                                         "border: 1px solid #2A2A32; border-radius: 10px; font-size: 15px; }"));
    columns->addWidget(w.list);
    columns->addWidget(w.view, 1);
    sheet.layout->addWidget(w.body, 1);
    NotesView* view = w.view;
    // A null current item clears the view. The view is the connection's context, so the connection
    // ends when the view is destroyed.
    QObject::connect(w.list, &QListWidget::currentItemChanged, view, [view](QListWidgetItem* item) {
        view->showMarkdown(item ? item->data(Qt::UserRole).toString() : QString());
    });

    fillNotes(w, updater);
    if (updater) {
        // Later note changes refill the same widgets, which are captured by pointer. The frame is
        // the context, so refills stop once the overlay is destroyed. Loading is requested only
        // while the notes are not yet loaded.
        QObject::connect(updater, &Updater::notesChanged, sheet.frame, [w, updater] { fillNotes(w, updater); });
        if (!updater->patchNotesLoaded())
            updater->loadPatchNotes();
    }
    // Lays out the window's open sheets again, now that this panel has its minimum size and its
    // contents.
    placeSheets(window);
    return sheet.frame;
}

} // namespace kq
