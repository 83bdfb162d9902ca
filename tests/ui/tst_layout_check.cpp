// SPDX-License-Identifier: MIT
// The layout check of the scripted input's "dump": clipped texts of every kind of text widget,
// widgets cut off by the window or a parent, sideways scrolling, and buttons without a look.
// Built twice: once at the normal scale, once at a display scale below 1 (KQ_TEST_SCALE), where
// every widget is painted larger than the room it has.
#include "ui/console_widgets.h"
#include "ui/layout_check.h"
#include "ui/look.h"
#include "ui/style_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

using namespace kq;

namespace {

// Runs the full layout check on root and returns, in order, the kind names of the faults for the
// widget whose id matches. The table is indexed by fault.kind, so its names must follow the order
// of the enum's values.
QStringList kinds(const QWidget* root, const QString& id)
{
    QStringList found;
    for (const LayoutFault& fault : checkLayout(root)) {
        if (widgetId(fault.widget) == id) {
            static const char* const names[] = {"clipped", "outside", "sideways", "unstyled"};
            found << QLatin1String(names[fault.kind]);
        }
    }
    return found;
}

} // namespace

// The same source builds two tests. Without KQ_SCALED it runs the normal cases; with KQ_SCALED it
// runs only the squeezed-painting case under a display scale below 1.
class LayoutCheckTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all tests, so every check measures fonts and finds button looks under the
    // same style sheet the application uses.
    void initTestCase()
    {
        setConsoleLook(false);
        qApp->setStyleSheet(applicationStyleSheet(QStringLiteral("Sans"), QStringLiteral("Sans"), false, false));
    }

#ifndef KQ_SCALED
    // Each kind of text widget, given its room and then too little of it.
    void clippedTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("label") << QStringLiteral("label");
        QTest::newRow("wrapped label") << QStringLiteral("wrapped");
        QTest::newRow("button") << QStringLiteral("button");
        QTest::newRow("placeholder") << QStringLiteral("edit");
        QTest::newRow("console action") << QStringLiteral("action");
        QTest::newRow("mode tile") << QStringLiteral("tile");
    }
    void clippedTexts()
    {
        QFETCH(QString, kind);
        QWidget window;
        window.resize(900, 400);
        QWidget* widget = nullptr;
        const QString text = QStringLiteral("A LEADERBOARD TEXT THAT TAKES ROOM");
        if (kind == QLatin1String("label")) {
            widget = makeLabel(text, QStringLiteral("h1"), &window);
        } else if (kind == QLatin1String("wrapped")) {
            auto* label = makeLabel(text + QLatin1Char(' ') + text, QStringLiteral("muted"), &window);
            widget = label;
        } else if (kind == QLatin1String("button")) {
            widget = makeButton(text, QStringLiteral("cta"), QString(), &window);
        } else if (kind == QLatin1String("edit")) {
            auto* edit = new QLineEdit(&window);
            edit->setPlaceholderText(text);
            widget = edit;
        } else if (kind == QLatin1String("action")) {
            widget = makeAction(QLatin1Char('A'), text, true, &window);
        } else {
            widget = new ModeTile(QStringLiteral("LEADERBOARD"), QStringLiteral("By region"), QStringLiteral("lists"),
                                  &window);
        }
        setWidgetId(widget, QStringLiteral("probe"));
        window.show();
        // Polishing applies the style sheet's font first, so the font metrics below measure the
        // text as it will be painted.
        widget->ensurePolished();
        const int textWidth = widget->fontMetrics().horizontalAdvance(text) + 80;
        // The roomy width is the largest of the size hint, the text width plus 80, and 200, with
        // 40 added. For example, a 300 hint and a 400-pixel text give 520. The wrapped label also
        // gets at least 120 pixels of height.
        const QSize roomy(std::max({widget->sizeHint().width(), textWidth, 200}) + 40,
                          std::max(widget->sizeHint().height(), kind == QLatin1String("wrapped") ? 120 : 0));
        widget->setGeometry(QRect(QPoint(10, 10), roomy));
        QCOMPARE(kinds(&window, QStringLiteral("probe")), QStringList());

        // The wrapped label keeps its full width but is cut to 12 pixels high. Every other kind is
        // cut to 90 pixels wide.
        const QSize tight = kind == QLatin1String("wrapped") ? QSize(roomy.width(), 12) : QSize(90, roomy.height());
        widget->setGeometry(QRect(QPoint(10, 10), tight));
        QCOMPARE(kinds(&window, QStringLiteral("probe")), QStringList{QStringLiteral("clipped")});
        // The text form of the faults starts the kind with a tab after it, so this checks the
        // dump's line format as well.
        QVERIFY(layoutFaultLines(&window).join(QLatin1Char('\n')).contains(QStringLiteral("clipped\t")));
    }

    // A widget beyond its parent or the window is cut off; beyond a scroll view's lower edge it
    // only waits to be scrolled to.
    void widgetsCutOff()
    {
        QWidget window;
        window.resize(600, 400);
        auto* panel = new QWidget(&window);
        panel->setGeometry(0, 0, 300, 200);
        auto* inside = withId(new QWidget(panel), "inside");
        inside->setGeometry(10, 10, 100, 100);
        auto* beyond = withId(new QWidget(panel), "beyond");
        // It spans 250 to 350 inside a 300-pixel-wide panel, so 50 pixels stick out.
        beyond->setGeometry(250, 10, 100, 50);
        auto* child = withId(new QWidget(beyond), "beyondChild");
        child->setGeometry(0, 0, 90, 40);
        auto* offWindow = withId(new QWidget(&window), "offWindow");
        // It reaches x 650 and y 430 in a 600×400 window, so it is cut off on both axes.
        offWindow->setGeometry(550, 380, 100, 50);

        auto* scroll = withId(new QScrollArea(&window), "scroll");
        scroll->setGeometry(310, 0, 280, 200);
        auto* content = new QWidget;
        content->setMinimumSize(260, 900);
        auto* below = withId(new QWidget(content), "below");
        // It lies at y 600 in 900-pixel-tall content inside a 200-pixel-tall view, so it can be
        // scrolled to and counts as no fault.
        below->setGeometry(0, 600, 200, 50);
        scroll->setWidget(content);
        // A resizable widget is stretched to the viewport width, and 260 fits in it, so no
        // sideways scrolling is needed yet.
        scroll->setWidgetResizable(true);
        window.show();

        QCOMPARE(kinds(&window, QStringLiteral("inside")), QStringList());
        QCOMPARE(kinds(&window, QStringLiteral("beyond")), QStringList{QStringLiteral("outside")});
        // The parent names it once.
        QCOMPARE(kinds(&window, QStringLiteral("beyondChild")), QStringList());
        QCOMPARE(kinds(&window, QStringLiteral("offWindow")), QStringList{QStringLiteral("outside")});
        QCOMPARE(kinds(&window, QStringLiteral("below")), QStringList());
        QCOMPARE(kinds(&window, QStringLiteral("scroll")), QStringList());

        // The 700-pixel minimum is wider than the roughly 280-pixel viewport, which forces a
        // horizontal scroll bar.
        content->setMinimumWidth(700);
        scroll->widget()->adjustSize();
        // Lets the pending resize and layout events run, so the check sees the new geometry.
        QApplication::processEvents();
        QCOMPARE(kinds(&window, QStringLiteral("scroll")), QStringList{QStringLiteral("sideways")});
    }

    // A push button keeps its look through its object name (or a sheet of its own); custom
    // painted buttons carry it in their class.
    void buttonsWithoutTheirLook()
    {
        QWidget window;
        window.resize(900, 300);
        auto* row = new QHBoxLayout(&window);
        auto* styled = withId(makeButton(QStringLiteral("Log in"), QStringLiteral("cta"), QString()), "styled");
        auto* renamed = makeButton(QStringLiteral("Log in"), QStringLiteral("cta"), QString());
        // Overwriting the object name drops the "cta" look. With no id set, the button is found by
        // its object name.
        renamed->setObjectName(QStringLiteral("accountSubmit"));
        auto* own = new QPushButton(QStringLiteral("🔔"));
        own->setObjectName(QStringLiteral("invites"));
        own->setStyleSheet(QStringLiteral("QPushButton { background: #3A3A44; border-radius: 16px; }"));
        auto* fontOnly = makeButton(QStringLiteral("Plain"), QStringLiteral("choice"), QString());
        // A sheet of its own that sets only the font does not count as a look, unlike the
        // QPushButton rule on "invites".
        fontOnly->setStyleSheet(QStringLiteral("font-size: 20px;"));
        auto* action = withId(makeAction(QLatin1Char('A'), QStringLiteral("Go"), true), "action");
        auto* scoped = new QWidget;
        // The parent's sheet, not the button itself, names "local", so the looks in effect are
        // gathered from ancestors too.
        scoped->setStyleSheet(QStringLiteral("QPushButton#local { border: 1px solid white; }"));
        auto* local = new QPushButton(QStringLiteral("Local"), scoped);
        local->setObjectName(QStringLiteral("local"));
        new QHBoxLayout(scoped);
        scoped->layout()->addWidget(local);
        for (QWidget* w : {static_cast<QWidget*>(styled), static_cast<QWidget*>(renamed), static_cast<QWidget*>(own),
                           static_cast<QWidget*>(fontOnly), static_cast<QWidget*>(action), scoped})
            row->addWidget(w);
        window.show();

        QCOMPARE(kinds(&window, QStringLiteral("styled")), QStringList());
        QCOMPARE(kinds(&window, QStringLiteral("accountSubmit")), QStringList{QStringLiteral("unstyled")});
        QCOMPARE(kinds(&window, QStringLiteral("invites")), QStringList());
        QCOMPARE(kinds(&window, QStringLiteral("choice")), QStringList{QStringLiteral("unstyled")});
        QCOMPARE(kinds(&window, QStringLiteral("action")), QStringList());
        QCOMPARE(kinds(&window, QStringLiteral("local")), QStringList());
        QVERIFY(styledButtonNames(local).contains(QStringLiteral("local")));
        // The list combines names from the application sheet, such as "ghost", with names from the
        // parent's own sheet.
        QVERIFY(styledButtonNames(local).contains(QStringLiteral("ghost")));
    }

    void hiddenWidgetsAreNotChecked()
    {
        QWidget window;
        window.resize(300, 200);
        auto* label = withId(makeLabel(QStringLiteral("A TEXT FAR TOO LONG FOR ITS ROOM"), QStringLiteral("h1"), &window),
                             "hidden");
        label->setGeometry(0, 0, 40, 20);
        // Hidden widgets are skipped even when they are clipped or cut off.
        label->hide();
        window.show();
        QCOMPARE(kinds(&window, QStringLiteral("hidden")), QStringList());
    }
#else
    // Below a scale of 1 the painter still draws at full size: texts that fit their layout are
    // cut short on the screen, and the check says so.
    void squeezedPaintingClipsEverything()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = withId(makeLabel(QStringLiteral("LOG IN"), QStringLiteral("h1")), "title");
        auto* tile = withId(new ModeTile(QStringLiteral("RANKED"), QStringLiteral("First to 2"),
                                         QStringLiteral("swords")),
                            "tile");
        layout->addWidget(label);
        layout->addWidget(tile);
        window.resize(600, 400);
        window.show();
        QVERIFY(window.devicePixelRatio() < 1);
        // Fixing the label at its minimum size hint leaves no spare room, so any larger painting
        // shows up as clipped.
        label->setFixedSize(label->minimumSizeHint());
        QCOMPARE(kinds(&window, QStringLiteral("title")), QStringList{QStringLiteral("clipped")});
        QCOMPARE(kinds(&window, QStringLiteral("tile")), QStringList{QStringLiteral("clipped")});
    }
#endif
};

#ifdef KQ_SCALED
int main(int argc, char** argv)
{
    // Both variables must be set before QApplication is built, because Qt reads them at startup.
    // Automatic screen scaling is off, so the ratio comes only from the 0.96 factor.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "0.960");
    QApplication app(argc, argv);
    LayoutCheckTest test;
    return QTest::qExec(&test, argc, argv);
}
#else
QTEST_MAIN(LayoutCheckTest)
#endif
#include "tst_layout_check.moc"
