// SPDX-License-Identifier: MIT
// The settings page's frame and its BUILD GAME section, bound to a game builder that runs the
// stand-in builder script in a temporary installation: the controls follow real builder runs,
// the copy is asked for through the sheet and the dialogs, and the first section follows the
// start-up switch.
#include "core/launch_options.h"
#include "core/settings_store.h"
#include "builder/game_builder.h"
#include "ui/look.h"
#include "ui/settings/setting_row.h"
#include "ui/settings/settings_page.h"
#include "ui/sheets.h"
#include "ui/style_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace kq;

namespace {

// Creates missing parent folders first; a failed QVERIFY here returns only from this helper.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

/// Environment switches of the stand-in builder for the children started in one test.
class BuilderSwitches
{
public:
    // Each variable is set in this process, so builder children started later inherit it; the
    // destructor unsets every name, so the object's scope bounds the switch.
    BuilderSwitches(std::initializer_list<std::pair<const char*, QByteArray>> values)
    {
        for (const auto& [name, value] : values) {
            qputenv(name, value);
            m_names << name;
        }
    }
    ~BuilderSwitches()
    {
        for (const QByteArray& name : std::as_const(m_names))
            qunsetenv(name.constData());
    }

private:
    QList<QByteArray> m_names;
};

/// What the section showed at one moment.
struct Shown
{
    QString status;
    // The status label's object name, i.e. the style-sheet class such as "muted" or "err".
    QString style;
    QString button;
    bool progressVisible = false;
    int progress = 0;
};

// The colour after styling is applied, used to see a style class take effect.
QColor textColour(QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

class BuildSectionTest : public QObject
{
    Q_OBJECT
private:
    // A new temporary installation for each test function, made in init().
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    QString m_copy;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<GameBuilder> m_builder;
    std::unique_ptr<QWidget> m_window;
    // Holds pointers into widgets owned by m_window; cleanup() clears it before the window goes.
    SettingsPage m_page;
    int m_chosenSection = -1;
    int m_done = 0;
    // Counts the stub chooser's calls, which shows whether a click asked for a copy or only
    // cancelled.
    int m_chooserCalls = 0;
    QString m_chosenCopy;
    // Returned by the matchBusy hook; tests flip it and then refresh the section.
    bool m_matchBusy = false;
    QStringList m_opened;

    QString root(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    // console picks the look and the style sheet; section is the first one shown; with
    // defaultChooser the chooseCopy hook stays unset, so the page's own sheet and file dialogs ask
    // for the copy.
    void build(bool console, int section = SectionBuildGame, bool defaultChooser = false)
    {
        setConsoleLook(console);
        qApp->setStyleSheet(
            applicationStyleSheet(QStringLiteral("Sans"), QStringLiteral("Sans"), false, console));
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        SettingsPageSetup setup;
        setup.currentSection = section;
        setup.sectionChosen = [this](int chosen) { m_chosenSection = chosen; };
        setup.done = [this] { ++m_done; };
        setup.builder = m_builder.get();
        setup.store = m_store.get();
        setup.buildHooks.matchBusy = [this] { return m_matchBusy; };
        if (!defaultChooser) {
            // Answers with m_chosenCopy, or never calls back when it is empty, which acts as a
            // choice that was cancelled.
            setup.buildHooks.chooseCopy = [this](std::function<void(const QString&)> chosen) {
                ++m_chooserCalls;
                if (!m_chosenCopy.isEmpty())
                    chosen(m_chosenCopy);
            };
        }
        // Paths the section asks to open are recorded instead of opened.
        setup.buildHooks.openFile = [this](const QString& path) { m_opened << path; };
        m_page = buildSettingsPage(setup, m_window.get());
        layout->addWidget(m_page.frame.page);
        m_window->resize(1500, 900);
        m_window->show();
    }

    BuildSection* section() const { return m_page.build; }

    Shown shown() const
    {
        Shown s;
        s.status = section()->buildStatus()->text();
        s.style = section()->buildStatus()->objectName();
        s.button = section()->buildButton()->text();
        // Visibility is measured relative to the window, so it shows whether the section hides the
        // bar, not whether the window is on screen.
        s.progressVisible = section()->buildProgress()->isVisibleTo(m_window.get());
        s.progress = section()->buildProgress()->value();
        return s;
    }

    /// Every state the section showed until the builder's run ended.
    QList<Shown> runAndRecord(const std::function<void()>& start)
    {
        QList<Shown> states;
        // Connected after the section, so each snapshot sees the section already refreshed.
        QMetaObject::Connection c =
            connect(m_builder.get(), &GameBuilder::uiChanged, this, [&] { states << shown(); });
        // The spy exists before start(), so a run that ends within start() is still caught.
        QSignalSpy done(m_builder.get(), &GameBuilder::runFinished);
        start();
        // Waits only if the run has not ended yet, since wait() would otherwise hold out for a
        // second emission up to 30 s.
        if (done.isEmpty())
            done.wait(30000);
        disconnect(c);
        // A last snapshot after the run ended, which callers read as the final state.
        states << shown();
        return states;
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_root = m_tmp->filePath(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(root(QStringLiteral("builder"))));
        QVERIFY(
            QFile::copy(QStringLiteral(KQ_STANDIN_BUILDER), root(QStringLiteral("builder/build_native.py"))));
        writeFile(root(QStringLiteral("builder/build.version")), "1.0\n");
        writeFile(root(QStringLiteral("builder/prebuilt.sha")), "aaa\n");
        writeFile(root(QStringLiteral("builder/prebuilt/torvak-standin")), "#!/bin/sh\nexit 0\n");
        m_copy = m_tmp->filePath(QStringLiteral("my copy"));
        // A copy folder with a default.xex file inside, used as the chosen copy.
        writeFile(m_copy + QStringLiteral("/default.xex"), "XEX2 data");
        m_store = std::make_unique<SettingsStore>(root(QStringLiteral("launcher_native.ini")));
        // The builder works on this installation and this settings file.
        m_builder = std::make_unique<GameBuilder>(m_root, m_store->path());
        m_chosenSection = -1;
        m_done = 0;
        m_chooserCalls = 0;
        // The stub chooser answers with this folder unless a test clears it.
        m_chosenCopy = m_copy;
        m_matchBusy = false;
        m_opened.clear();
    }

    void cleanup()
    {
        // The page goes first, since its pointers refer into the window, and the style sheet is
        // cleared so the next build() starts from the default.
        m_page = SettingsPage();
        m_window.reset();
        m_builder.reset();
        qApp->setStyleSheet(QString());
    }

    void followsABuildFromTheCopy_data()
    {
        QTest::addColumn<bool>("console");
        QTest::newRow("classic") << false;
        QTest::newRow("console") << true;
    }

    void followsABuildFromTheCopy()
    {
        QFETCH(bool, console);
        build(console);
        Shown s = shown();
        QCOMPARE(s.status,
                 QString::fromUtf8("Not built yet. Choose your Torvak Xbox 360 copy (ISO or extracted "
                                   "folder) – the game is built from it on this PC."));
        QCOMPARE(s.style, QStringLiteral("muted"));
        QCOMPARE(s.button, QString::fromUtf8("Build from my Xbox 360 copy…"));
        QVERIFY(!s.progressVisible);
        QVERIFY2(!section()->logButton()->isEnabled(), "no log to open before the first run");

        // Stays set for the rest of this test function; the builder child inherits it when the
        // click starts it.
        BuilderSwitches env{{"KQ_BUILDER_STEP_DELAY", "0.05"}};
        const QList<Shown> states = runAndRecord([this] { section()->buildButton()->click(); });
        QCOMPARE(m_chooserCalls, 1);

        // Returns the first snapshot with that status, or a default one with an empty button and
        // no bar, so a missing state fails the checks below.
        auto find = [&states](const QString& status) {
            for (const Shown& state : states) {
                if (state.status == status)
                    return state;
            }
            return Shown();
        };
        const Shown checking = find(QString::fromUtf8("Checking your copy…"));
        QCOMPARE(checking.button, QStringLiteral("Cancel"));
        QVERIFY(checking.progressVisible);
        const Shown translating = find(QString::fromUtf8("Translating the game code…"));
        QCOMPARE(translating.style, QStringLiteral("muted"));
        QVERIFY(translating.progressVisible);
        bool sawProgress55 = false;
        // Passes only if some snapshot showed the bar at 55 while the bar was visible.
        for (const Shown& state : states)
            sawProgress55 = sawProgress55 || (state.progress == 55 && state.progressVisible);
        QVERIFY2(sawProgress55, "the bar shows the builder's percentage while it runs");

        s = states.last();
        // The finished status carries a date and time to the minute.
        const QRegularExpression built(
            QStringLiteral("^Built \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d from my copy$"));
        QVERIFY2(built.match(s.status).hasMatch(), qPrintable(s.status));
        QCOMPARE(s.style, QStringLiteral("muted"));
        QCOMPARE(s.button, QString::fromUtf8("Rebuild from my copy…"));
        QVERIFY(!s.progressVisible);
        // The chosen copy is remembered under built_from.
        QCOMPARE(m_store->value(QStringLiteral("built_from")).toString(), m_copy);

        // The log the launcher writes is the one the button opens.
        QVERIFY(section()->logButton()->isEnabled());
        section()->logButton()->click();
        // Exactly one open request, for the launcher's build log under the installation's native
        // folder.
        QCOMPARE(m_opened, QStringList{root(QStringLiteral("native/launcher_build.txt"))});
        QVERIFY(QFileInfo::exists(m_opened.first()));
    }

    void failureTurnsTheStatusRed_data()
    {
        QTest::addColumn<bool>("console");
        QTest::newRow("classic") << false;
        QTest::newRow("console") << true;
    }

    void failureTurnsTheStatusRed()
    {
        QFETCH(bool, console);
        build(console);
        // The colour before any run, as the baseline for the check after the next successful run.
        const QColor grey = textColour(section()->buildStatus());
        {
            // The fail switch is unset at the end of this block, so the second run succeeds.
            BuilderSwitches env{{"KQ_BUILDER_FAIL_AT", "translate"}};
            runAndRecord([this] { section()->buildButton()->click(); });
        }
        Shown s = shown();
        QCOMPARE(s.status, QStringLiteral("Build failed: translate failed (requested)"));
        QCOMPARE(s.style, QStringLiteral("err"));
        // The err class turns the text this colour in both looks.
        QCOMPARE(textColour(section()->buildStatus()), QColor(QStringLiteral("#FF5A47")));
        QVERIFY(!s.progressVisible);

        // The next run clears the error and the colour with it.
        runAndRecord([this] { section()->buildButton()->click(); });
        s = shown();
        QVERIFY2(s.status.startsWith(QStringLiteral("Built ")), qPrintable(s.status));
        QCOMPARE(s.style, QStringLiteral("muted"));
        QCOMPARE(textColour(section()->buildStatus()), grey);
    }

    void cancelEndsTheRun()
    {
        build(false);
        const QString pidFile = m_tmp->filePath(QStringLiteral("pids.txt"));
        // The hang switch keeps the run at its extract step until it is cancelled.
        BuilderSwitches env{{"KQ_BUILDER_HANG", "extract"}, {"KQ_BUILDER_PID_FILE", pidFile.toUtf8()}};
        QSignalSpy done(m_builder.get(), &GameBuilder::runFinished);
        section()->buildButton()->click();
        // Processes events until the status reaches the extract step, for up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(shown().status, QString::fromUtf8("Extracting the game files…"), 30000);
        QCOMPARE(shown().button, QStringLiteral("Cancel"));
        // While a run is going, the same button cancels it, and the chooser is not asked again.
        section()->buildButton()->click();
        QVERIFY(done.wait(30000));
        QCOMPARE(m_chooserCalls, 1);
        QCOMPARE(shown().status, QStringLiteral("Build failed: cancelled"));
        QCOMPARE(shown().style, QStringLiteral("err"));
        QVERIFY(!m_builder->running());
    }

    void noCopyChosenStartsNothing()
    {
        build(false);
        // With no choice made, the chooser never calls back; nothing starts and the button keeps
        // its first-build text.
        m_chosenCopy.clear();
        section()->buildButton()->click();
        QCOMPARE(m_chooserCalls, 1);
        QVERIFY(!m_builder->running());
        QCOMPARE(shown().button, QString::fromUtf8("Build from my Xbox 360 copy…"));
    }

    void matchHoldsTheButton()
    {
        build(true);
        QVERIFY(section()->buildButton()->isEnabled());
        m_matchBusy = true;
        // The button state follows the hook only when the section refreshes.
        section()->refresh();
        QVERIFY(!section()->buildButton()->isEnabled());
        m_matchBusy = false;
        section()->refresh();
        QVERIFY(section()->buildButton()->isEnabled());
    }

    void asksForTheCopyWithSheetAndDialogs_data()
    {
        QTest::addColumn<int>("answer"); // 1 ISO, 2 folder, 3 Cancel
        QTest::newRow("iso") << 1;
        QTest::newRow("folder") << 2;
        QTest::newRow("cancel") << 3;
    }

    void asksForTheCopyWithSheetAndDialogs()
    {
        QFETCH(int, answer);
        // The last copy was a folder: the ISO dialog is expected to open in its parent, the folder
        // dialog in the folder itself.
        const QString lastFolder = m_tmp->filePath(QStringLiteral("old/disc"));
        QDir().mkpath(lastFolder);
        m_store->setValue(QStringLiteral("built_from"), lastFolder);
        const QString iso = m_tmp->filePath(QStringLiteral("torvak.iso"));
        writeFile(iso, "ISO data");
        // defaultChooser is true, so the real sheet and file dialogs are used.
        build(false, SectionBuildGame, true);

        QString sheetTitle;
        QStringList sheetButtons;
        QString dialogTitle;
        QString dialogFolder;
        QStringList dialogFilters;
        bool dialogWantsFolder = false;
        // Plays the player: answers the sheet, then the dialog, each once it is on screen; after
        // ten seconds everything still open is closed so that a fault cannot hang the test.
        bool sheetAnswered = false;
        bool dialogAccepted = false;
        int ticks = 0;
        QTimer player;
        player.setInterval(50);
        connect(&player, &QTimer::timeout, this, [&] {
            // 200 ticks of 50 ms make the ten seconds after which everything still open is closed.
            const bool giveUp = ++ticks > 200;
            // The sheet comes first: its labels are joined with '|' and the button is picked by
            // answer, 1 to 3.
            if (QFrame* sheet = topSheet(m_window.get()); sheet && !sheetAnswered) {
                for (QLabel* label : sheet->findChildren<QLabel*>())
                    sheetTitle += label->text() + QLatin1Char('|');
                const QStringList names{QString::fromUtf8("ISO file…"), QString::fromUtf8("Folder…"),
                                        QStringLiteral("Cancel")};
                QAbstractButton* pick = nullptr;
                for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
                    sheetButtons << button->text();
                    if (button->text() == names.at(answer - 1))
                        pick = button;
                }
                sheetAnswered = true;
                // If no button matches, the sheet is closed with result 0.
                if (pick)
                    pick->click();
                else
                    closeSheet(sheet, 0);
                return;
            }
            // Looks for a file dialog among the top-level widgets; a hidden one is skipped.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                if (giveUp) {
                    dialog->reject();
                    return;
                }
                // The first look is the dialog as it opened; a choice may take a second try.
                if (dialogTitle.isEmpty()) {
                    dialogTitle = dialog->windowTitle();
                    dialogFolder = dialog->directory().absolutePath();
                    dialogFilters = dialog->nameFilters();
                    dialogWantsFolder = dialog->fileMode() == QFileDialog::Directory;
                }
                // A folder dialog is pointed at the copy; a file dialog gets the ISO path typed
                // into its name field.
                if (dialogWantsFolder)
                    dialog->setDirectory(m_copy);
                else if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(iso);
                static_cast<QDialog*>(dialog)->accept();
                dialogAccepted = true;
                return;
            }
            if (giveUp)
                if (QFrame* sheet = topSheet(m_window.get()))
                    closeSheet(sheet, 0);
        });
        player.start();
        // Nothing waits for the answers: the click returns at once and the player answers later.
        section()->buildButton()->click();
        // Done once the sheet is answered and, for Cancel, the sheet is gone, or otherwise a
        // dialog was accepted; the tick limit ends a stuck test.
        QTRY_VERIFY_WITH_TIMEOUT((sheetAnswered && (answer == 3 ? !topSheet(m_window.get()) : dialogAccepted)) ||
                                     ticks > 200,
                                 15000);
        player.stop();

        QVERIFY2(sheetTitle.contains(QStringLiteral("Game files|")), qPrintable(sheetTitle));
        QVERIFY(sheetTitle.contains(
            QStringLiteral("Your Torvak Xbox 360 copy: an ISO file or a folder with the extracted disc.")));
        QVERIFY2(sheetButtons.contains(QString::fromUtf8("ISO file…")) &&
                     sheetButtons.contains(QString::fromUtf8("Folder…")) &&
                     sheetButtons.contains(QStringLiteral("Cancel")),
                 qPrintable(sheetButtons.join(QLatin1Char(','))));
        if (answer == 3) {
            QVERIFY(dialogTitle.isEmpty());
            QVERIFY(!m_builder->running());
            return;
        }
        if (answer == 1) {
            QCOMPARE(dialogTitle, QStringLiteral("Torvak ISO"));
            // The ISO dialog opens in the parent folder of the last copy.
            QCOMPARE(dialogFolder, QFileInfo(lastFolder).absolutePath());
            QCOMPARE(dialogFilters,
                     (QStringList{QStringLiteral("Xbox 360 ISO (*.iso)"), QStringLiteral("All files (*)")}));
        } else {
            QCOMPARE(dialogTitle, QStringLiteral("Folder with the extracted disc"));
            QVERIFY(dialogWantsFolder);
            QCOMPARE(dialogFolder, lastFolder);
        }
        QVERIFY2(m_builder->running(), "the chosen copy is checked");
        QCOMPARE(shown().status, QString::fromUtf8("Checking your copy…"));
        QSignalSpy done(m_builder.get(), &GameBuilder::runFinished);
        QVERIFY(done.wait(30000));
        // The run's first argument is true, the success the copy check reports.
        QCOMPARE(done.first().first().toBool(), true);
        // built_from becomes the ISO path or the copy folder, as chosen.
        QCOMPARE(m_store->value(QStringLiteral("built_from")).toString(), answer == 1 ? iso : m_copy);
    }

    void firstSectionFollowsTheSwitch_data()
    {
        // Values of KQ_LAUNCHER_TAB: "9" is clamped to 7, the last of the 8 sections, while
        // negatives and non-numbers give 0.
        QTest::addColumn<QString>("value"); // empty: not set
        QTest::addColumn<int>("section");
        QTest::newRow("unset") << QString() << 0;
        QTest::newRow("build game") << QStringLiteral("6") << 6;
        QTest::newRow("above the last") << QStringLiteral("9") << 7;
        QTest::newRow("negative") << QStringLiteral("-3") << 0;
        QTest::newRow("not a number") << QStringLiteral("abc") << 0;
    }

    void firstSectionFollowsTheSwitch()
    {
        QFETCH(QString, value);
        QFETCH(int, section);
        QProcessEnvironment env;
        if (!value.isEmpty())
            env.insert(QStringLiteral("KQ_LAUNCHER_TAB"), value);
        // The switch is read from an environment built here, not from the process environment.
        const int first = firstSettingsSection(Switches::fromEnvironment(env).settingsTab);
        QCOMPARE(first, section);
        build(false, first);
        QCOMPARE(m_page.frame.sections->currentIndex(), section);
        QVERIFY(m_page.frame.tabButtons.at(section)->isChecked());
        QCOMPARE(m_page.frame.tabButtons.at(section)->text(), settingsSectionNames().at(section));
    }

    void tabsSwitchSections_data()
    {
        QTest::addColumn<bool>("console");
        QTest::newRow("classic") << false;
        QTest::newRow("console") << true;
    }

    void tabsSwitchSections()
    {
        QFETCH(bool, console);
        build(console, SectionGraphics);
        const SectionPage& frame = m_page.frame;
        // Eight sections, each with its own tab and layout.
        QCOMPARE(frame.tabButtons.size(), 8);
        QCOMPARE(frame.sectionLayouts.size(), 8);
        for (QAbstractButton* tab : frame.tabButtons)
            QCOMPARE(tab->objectName(), console ? QStringLiteral("tabSide") : QStringLiteral("tab"));
        if (console)
            QCOMPARE(frame.tabButtons.first()->width(), 280);
        QVERIFY(frame.tabButtons.first()->isChecked());

        frame.tabButtons.at(SectionBuildGame)->click();
        QCOMPARE(m_chosenSection, int(SectionBuildGame));
        QCOMPARE(frame.sections->currentIndex(), int(SectionBuildGame));
        QVERIFY(!frame.tabButtons.first()->isChecked());
        QVERIFY(section()->buildButton()->isVisible());
        // Only the shown section claims height; in the console style no width either.
        const QWidget* graphics = frame.sections->widget(SectionGraphics);
        // A hidden section ignores its height, so the stack claims only the shown one's height.
        QCOMPARE(graphics->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        QCOMPARE(graphics->sizePolicy().horizontalPolicy(),
                 console ? QSizePolicy::Ignored : QSizePolicy::Preferred);
        QCOMPARE(frame.sections->widget(SectionBuildGame)->sizePolicy().verticalPolicy(),
                 QSizePolicy::Preferred);

        // Shown from outside (the quick menu's button mapping): no onTab, the tab follows.
        showSection(frame, SectionAudio);
        QCOMPARE(frame.sections->currentIndex(), int(SectionAudio));
        QVERIFY(frame.tabButtons.at(SectionAudio)->isChecked());
        // m_chosenSection still holds the build section, so showing from outside did not call
        // sectionChosen.
        QCOMPARE(m_chosenSection, int(SectionBuildGame));
        // SectionCount is out of range and is ignored; the audio section stays current.
        showSection(frame, SectionCount);
        QCOMPARE(frame.sections->currentIndex(), int(SectionAudio));
        frame.tabButtons.at(SectionBuildGame)->click();

        // "Done" exists in the classic header only.
        QCOMPARE(frame.doneButton->isVisibleTo(frame.page), !console);
        if (!console) {
            frame.doneButton->click();
            QCOMPARE(m_done, 1);
        }
        // A settings page built without log-out has no such button.
        QVERIFY(!frame.logOutButton);

        // The other sections name themselves and say they are not there yet.
        frame.tabButtons.at(SectionVoice)->click();
        // Collects the placeholder section's label texts in the order they are found.
        QStringList texts;
        for (QLabel* label : frame.sections->currentWidget()->findChildren<QLabel*>())
            texts << label->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("VOICE BETA"),
                                     QStringLiteral("This section is not available yet.")}));
    }

    void logOutInTheHeader()
    {
        setConsoleLook(false);
        int logOuts = 0;
        SectionPageSetup setup;
        setup.title = QStringLiteral("Profile");
        setup.sectionNames = {QStringLiteral("A"), QStringLiteral("B")};
        // Index 5 with only two sections is expected to end up on the last one, 1.
        setup.currentIndex = 5;
        setup.withLogOut = true;
        setup.logOut = [&logOuts] { ++logOuts; };
        const SectionPage page = buildSectionPage(setup);
        // The page has no parent here, so this pointer deletes it at the end of the test.
        std::unique_ptr<QFrame> owner(page.page);
        QVERIFY(page.logOutButton);
        QCOMPARE(page.logOutButton->text(), QStringLiteral("Log out"));
        QCOMPARE(page.logOutButton->objectName(), QStringLiteral("ghost"));
        page.logOutButton->click();
        QCOMPARE(logOuts, 1);
        QCOMPARE(page.sections->currentIndex(), 1);
        auto* title = page.page->findChild<QLabel*>(QStringLiteral("h1"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Profile"));
    }

    void consoleRowMovesHelpUnderWideControls()
    {
        setConsoleLook(true);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* narrow = new QPushButton(QStringLiteral("X"));
        narrow->setFixedWidth(100);
        auto* narrowHelp = new QLabel(QStringLiteral("beside"));
        auto* wide = new QPushButton(QStringLiteral("Y"));
        wide->setFixedWidth(400);
        auto* wideHelp = new QLabel(QStringLiteral("under"));
        auto* heading = new QLabel(QStringLiteral("kept"));
        heading->setObjectName(QStringLiteral("h3"));
        // One row has a narrow control, its help and an h3 heading; the other has a wide control
        // and its help.
        QHBoxLayout* first = settingRow(QStringLiteral("One"), {narrow, narrowHelp, heading});
        QHBoxLayout* second = settingRow(QStringLiteral("Two"), {wide, wideHelp});
        layout->addLayout(first);
        layout->addLayout(second);
        host.show();

        // Gives 0 when the label sits in the row and 1 when it was moved into the column under the
        // row.
        auto rowOf = [](QLabel* label) {
            auto* box = label->parentWidget();
            auto* column = qobject_cast<QVBoxLayout*>(box->layout());
            // Index 0 is the row; a help label under it sits in the column itself.
            return column->indexOf(label) >= 0 ? 1 : 0;
        };
        QCOMPARE(rowOf(narrowHelp), 0);
        QCOMPARE(rowOf(wideHelp), 1);
        // Help beside a narrow control wraps and is right-aligned, while the h3 heading is left
        // unwrapped.
        QVERIFY(narrowHelp->wordWrap());
        QCOMPARE(narrowHelp->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QVERIFY(!heading->wordWrap());
        // The console row's box is a settingBox at least 64 high.
        QCOMPARE(narrowHelp->parentWidget()->objectName(), QStringLiteral("settingBox"));
        QCOMPARE(narrowHelp->parentWidget()->minimumHeight(), 64);
    }

    void classicRowCaption()
    {
        setConsoleLook(false);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* help = helpLabel(QStringLiteral("some help"));
        layout->addLayout(
            settingRow(QStringLiteral("Game files"), {new QPushButton(QStringLiteral("B")), help}));
        // The classic row shows its caption in capitals in a 190-wide label.
        auto* caption = host.findChild<QLabel*>(QStringLiteral("ddLabel"));
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("GAME FILES"));
        QCOMPARE(caption->width(), 190);
        QCOMPARE(help->objectName(), QStringLiteral("muted"));
        QVERIFY(help->wordWrap());
    }
};

// Widgets need a full application object, which QTEST_MAIN provides.
QTEST_MAIN(BuildSectionTest)
#include "tst_build_section.moc"
