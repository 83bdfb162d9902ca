// SPDX-License-Identifier: MIT
// The update button's texts and download bar, and the "Patch notes" sheet: the releases by tag,
// the notes as Markdown (raw HTML stays text, nothing is loaded), the offer header with Install,
// and the loading and failure texts.
#include "canned_feed.h"
#include "ui/look.h"
#include "ui/sheets.h"
#include "ui/update/patch_notes_sheet.h"
#include "ui/update/update_button.h"
#include "update/updater.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

using namespace kq;

namespace {

// Two releases, each opened by a "## tag · date" heading and closed by a horizontal rule; the test
// expects the releases list to show exactly these two tags. The first release also carries a table
// and raw HTML with an image tag, so both table rendering and text-only HTML can be checked.
const char* const kNotes =
    "## 3.4.0  ·  2025-05-02\n\n### Online\n\n- **Ranked** search keeps its place.\n- Lobby codes are *case-insensitive*.\n\n"
    "| Fighter | Change |\n|---|---|\n| Rook | faster throw |\n\n"
    "<b>raw html stays text</b> <img src=\"file:///etc/hostname\">\n\n---\n\n"
    "## 3.3.2  ·  2025-03-14\n\n- The tournament bracket scrolls to your duel.\n\n---\n\n";

// Offer for tag 3.4.1 whose URL points at port 1 on the loopback, where the tests expect nothing
// to answer.
UpdateOffer offer()
{
    UpdateOffer o;
    o.tag = QStringLiteral("3.4.1");
    o.url = QStringLiteral("http://127.0.0.1:1/patch.zip");
    return o;
}

// Returns the first QLabel under root whose text matches exactly and that would be visible if root
// were shown, or nullptr. A hidden label with the same text therefore does not count.
QLabel* labelWithText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(root))
            return label;
    }
    return nullptr;
}

// Screenshots the window only when KQ_UPDATE_SHOTS names a directory. With the variable unset or
// empty, nothing is saved, and a failed save is ignored.
void saveShot(QWidget* window, const char* name)
{
    const QString dir = qEnvironmentVariable("KQ_UPDATE_SHOTS");
    if (!dir.isEmpty())
        window->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
}

} // namespace

// Widget tests for UpdateButton and the patch notes sheet. Each slot builds its own Updater from
// an UpdaterSetup and drives it through its public calls.
class TestUpdateWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Walks the button through three states: idle with the notes button shown, an offer known
    // after a check, and a download held at a fixed percentage.
    void buttonFollowsTheUpdateState()
    {
        QTemporaryDir dir;
        kqtest::CannedFeed feed;
        // The download stays at 250 / 2500 = 10 %, so the text and the bar can be compared against
        // a fixed value below.
        feed.stallBody = QByteArray(250, 'x'); // 250 of 2500 bytes, then nothing
        UpdaterSetup setup;
        setup.root = dir.path();
        setup.feedOverride = feed.feedUrl();
        Updater updater(setup);
        // Counts calls of the callback handed to the button; both the notes button and the offer
        // button are expected to call it.
        int opened = 0;
        UpdateButton button(&updater, [&opened] { ++opened; });
        button.show();

        QCOMPARE(button.shownButton(), button.notesButton());
        QCOMPARE(button.notesButton()->text(), QStringLiteral("Patch notes"));
        QCOMPARE(button.notesButton()->objectName(), QStringLiteral("ghostSmall"));
        QVERIFY(!button.progressBar()->isVisible());
        button.notesButton()->click();
        QCOMPARE(opened, 1);

        // The check runs against the canned feed through the event loop, so QTRY_COMPARE polls
        // until the offer button replaces the notes button.
        updater.checkForUpdate();
        QTRY_COMPARE(button.shownButton(), button.offerButton());
        QCOMPARE(button.offerButton()->text(), QStringLiteral("Update available – 3.4.1"));
        QCOMPARE(button.offerButton()->objectName(), QStringLiteral("update"));
        QVERIFY(button.offerButton()->isEnabled());
        button.offerButton()->click();
        QCOMPARE(opened, 2);

        // During the download the offer button is expected to show the percentage and be disabled,
        // and the bar to show the same value.
        updater.installUpdate();
        QTRY_COMPARE(button.offerButton()->text(), QStringLiteral("Downloading… 10 %"));
        QVERIFY(!button.offerButton()->isEnabled());
        QVERIFY(button.progressBar()->isVisible());
        QCOMPARE(button.progressBar()->value(), 10);
    }

    // Opens the sheet over a fixed-size dark window with an offer already known. The notes are
    // then supplied by hand, because the feed on port 1 cannot deliver them.
    void notesSheetWithTheOffer()
    {
        QWidget window;
        window.resize(1366, 768);
        window.setStyleSheet(QStringLiteral("background: #0C0C14; color: white;"));
        window.show();
        UpdaterSetup setup;
        setup.feedOverride = QStringLiteral("http://127.0.0.1:1/latest");
        Updater updater(setup);
        // takeCheckResult sets the known offer directly, without any network check, so the sheet
        // shows the offer header and Install from the start.
        updater.takeCheckResult(offer());
        int installs = 0;
        // Loading starts with the sheet (it fails: nothing listens there); the notes arrive.
        QFrame* sheet = showPatchNotesSheet(&window, &updater, [&installs] { ++installs; });
        QVERIFY(labelWithText(sheet, QStringLiteral("Loading…")));
        QTRY_VERIFY(labelWithText(sheet, QStringLiteral("Update available: 3.4.1")));
        QVERIFY(labelWithText(sheet, QStringLiteral("The launcher starts again when it is done. Not during a match.")));
        // Hands the notes to the updater as if they had been loaded; the sheet is expected to fill
        // its releases list and view from them.
        updater.takePatchNotes(QString::fromUtf8(kNotes));

        auto* list = sheet->findChild<QListWidget*>(QStringLiteral("patchNotesReleases"));
        // The cast relies on the browser named patchNotesView being a NotesView, whose
        // loadResource is checked below.
        auto* view = static_cast<NotesView*>(sheet->findChild<QTextBrowser*>(QStringLiteral("patchNotesView")));
        QVERIFY(list && view);
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("3.4.0"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("3.3.2"));
        const QString shown = view->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("3.4.0  ·  2025-05-02")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("Ranked search keeps its place.")), qPrintable(shown));
        // Raw HTML from the feed is shown as text, never as markup, and loads nothing.
        QVERIFY2(shown.contains(QStringLiteral("<b>raw html stays text</b>")), qPrintable(shown));
        // Passes when the image URL does not appear in the generated HTML, or when the image tag
        // shows up literally in the plain text.
        QVERIFY(!view->toHtml().contains(QStringLiteral("file:///etc/hostname\"")) ||
                shown.contains(QStringLiteral("<img")));
        // Asking the view's resource loader for the local file must give an invalid QVariant,
        // meaning no content comes back.
        QVERIFY(!view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isValid());
        // A Markdown table becomes a table.
        QVERIFY(view->toHtml().contains(QStringLiteral("<table")));
        saveShot(&window, "patch_notes_sheet.png");

        // Selecting the second row switches the view to that release's notes.
        list->setCurrentRow(1);
        QVERIFY(view->toPlainText().contains(QStringLiteral("The tournament bracket scrolls to your duel.")));

        // Finds the button by its text; if several match, the last one found is used.
        QPushButton* install = nullptr;
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Install"))
                install = b;
        QVERIFY(install);
        install->click();
        QCOMPARE(installs, 1);
        // One click runs the install callback exactly once and hides the sheet.
        QVERIFY(!sheet->isVisible());
    }

    // Without a known offer, the sheet must show neither the offer header nor an Install button,
    // and the notes load must end in its failure text.
    void notesSheetWithoutOfferAndFailedLoad()
    {
        QWidget window;
        window.resize(1366, 768);
        window.show();
        UpdaterSetup setup;
        setup.feedOverride = QStringLiteral("http://127.0.0.1:1/latest");
        Updater updater(setup);
        QFrame* sheet = showPatchNotesSheet(&window, &updater, {});
        // Gives the sheet 50 ms of event processing before checking that no offer header appeared.
        QTest::qWait(50);
        QVERIFY(!labelWithText(sheet, QStringLiteral("Update available: 3.4.1")));
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            QVERIFY(b->text() != QStringLiteral("Install"));
        // Nothing answers on port 1: the load fails with its text.
        QTRY_VERIFY_WITH_TIMEOUT(labelWithText(sheet, QStringLiteral("Could not load the patch notes (no connection to GitHub).")),
                                 15000);
        QVERIFY(updater.patchNotesFailed());
        closeSheet(sheet, 0);
    }
};

// A full QApplication is needed because these tests create and show widgets.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestUpdateWidgets test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_update_widgets.moc"
