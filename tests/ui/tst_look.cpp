// SPDX-License-Identifier: MIT
// The shared look: compiled-in resources, factories, rank badges, tag colours, style sheets,
// console widgets and pad glyphs.
#include "ui/char_combo.h"
#include "ui/console_widgets.h"
#include "ui/look.h"
#include "ui/pad_glyphs.h"
#include "ui/style_sheet.h"
#include "ui/vs_panel.h"

#include <QJsonObject>

#include <QFile>
#include <QIcon>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kq;

// Qt Test fixture for the shared look, run by QTEST_MAIN in declaration order. Cases that switch
// to the console look end by calling setConsoleLook(false), so the next case starts in the classic
// style.
class LookTest : public QObject
{
    Q_OBJECT
private slots:
    // The ":/" prefix makes QFile look in the compiled Qt resource tree, not on disk. A sample
    // from each resource folder is enough to show that every folder was compiled in.
    void resourcesAreCompiledIn()
    {
        const QStringList paths = {":/fonts/BaiJamjuree-Regular.ttf",
                                   ":/fonts/BaiJamjuree-Medium.ttf",
                                   ":/fonts/BaiJamjuree-SemiBold.ttf",
                                   ":/fonts/BaiJamjuree-Bold.ttf",
                                   ":/icons/chevron.svg",
                                   ":/icons/toggle_on.svg",
                                   ":/icons/person_outline.svg",
                                   ":/sounds/match_found.wav",
                                   ":/app.ico",
                                   ":/art/bg.jpg",
                                   ":/art/logo.png",
                                   ":/art/icons/trophy.svg",
                                   ":/art/ui/field.png",
                                   ":/art/ui/btn_primary_click.png",
                                   ":/art/ui/toggle_on@2x.png",
                                   ":/ranks/00.png",
                                   ":/ranks/40.png",
                                   ":/ranks_console/40.png"};
        // QVERIFY2 prints the path, so a missing entry is named in the test output instead of
        // giving a bare failure.
        for (const QString& path : paths)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        // Rank badges are expected to stop at 40, so one past it must be absent.
        QVERIFY(!QFile::exists(QStringLiteral(":/ranks/41.png")));
        // Existence alone does not prove the data decodes. A null QImage would mean no reader
        // handled the bytes, so the JPEG and the ICO are each loaded once.
        QVERIFY(!QImage(QStringLiteral(":/art/bg.jpg")).isNull());
        QVERIFY(!QImage(QStringLiteral(":/app.ico")).isNull());
    }

    // The window icon carries every size a desktop asks for, each drawn for that size.
    void windowIconHasEverySize()
    {
        const QIcon icon(QStringLiteral(":/app.ico"));
        // availableSizes lists the sizes of the entries the ICO actually holds, not sizes the icon
        // could be scaled to.
        const QList<QSize> sizes = icon.availableSizes();
        // Each common square side from 16 to 256 must be present. The failing side is printed.
        for (int side : {16, 24, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        // A small size is its own picture, not the big one scaled down by whoever shows it.
        const QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage();
        // A device pixel ratio of 1.0 asks for exactly 16 physical pixels, so the result cannot be
        // a doubled high-DPI copy.
        QCOMPARE(small.size(), QSize(16, 16));
        // A centre pixel that is not fully transparent shows the small entry has drawn content and
        // is not an empty frame.
        QVERIFY(small.pixelColor(8, 8).alpha() > 0);
    }

    // A tile on a narrow window steps its label down rather than cutting it.
    void tileLabelFitsANarrowTile()
    {
        // The real font files are registered first because the label's fitted pixel size is
        // measured with them. addApplicationFont returns -1 on failure.
        for (const char* font : {":/fonts/BaiJamjuree-Regular.ttf", ":/fonts/BaiJamjuree-Medium.ttf",
                                 ":/fonts/BaiJamjuree-SemiBold.ttf", ":/fonts/BaiJamjuree-Bold.ttf"})
            QVERIFY(QFontDatabase::addApplicationFont(QLatin1String(font)) >= 0);
        // Tile fitting is checked in the console look, and the look is reset at the end of the
        // case.
        setConsoleLook(true);
        ModeTile tile(QStringLiteral("LEADERBOARD"), QStringLiteral("By region"), QStringLiteral("lists"));
        // At 240 px wide the label keeps its full 19 px, and an empty clippedText means nothing
        // was cut.
        tile.resize(240, 118);
        QCOMPARE(tile.labelPixelSize(), 19);
        QCOMPARE(tile.clippedText(), QString());
        // At 163 px the size steps below 19 while the whole word still fits, so clippedText stays
        // empty.
        tile.resize(163, 118);
        QVERIFY(tile.labelPixelSize() < 19);
        QCOMPARE(tile.clippedText(), QString());
        // At 90 px no step is small enough, and clippedText then reports the text that no longer
        // fits.
        tile.resize(90, 118);
        QCOMPARE(tile.clippedText(), QStringLiteral("LEADERBOARD"));
        setConsoleLook(false);
    }

    // Two weight files must register under one family name. The loop keeps the family from the
    // last file, and each id must be non-negative.
    void fontsRegisterOneFamily()
    {
        QString family;
        for (const char* font : {":/fonts/BaiJamjuree-Regular.ttf", ":/fonts/BaiJamjuree-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QLatin1String(font));
            QVERIFY(id >= 0);
            // value(0) yields an empty string when the id maps to no family, which then fails the
            // compare below.
            family = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        QCOMPARE(family, QStringLiteral("Bai Jamjuree"));
    }

    void matchSoundIsAShortWave()
    {
        // The file is read only through its header and its size; nothing is played.
        QFile wav(QStringLiteral(":/sounds/match_found.wav"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray head = wav.read(12);
        // RIFF/WAVE layout: bytes 0–3 read "RIFF", bytes 4–7 hold a chunk size that is skipped,
        // and bytes 8–11 read "WAVE".
        QVERIFY(head.startsWith("RIFF"));
        QCOMPARE(head.mid(8, 4), QByteArray("WAVE"));
        // Above 20000 bytes rules out an empty or stub file with a valid header.
        QVERIFY(wav.size() > 20000);
    }

    // Tags 1, 2, 3 and 8 have fixed colours. Tags 4 and 0 have none, written as an empty string
    // that stands for an invalid QColor.
    void tagColours_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("colour");
        QTest::newRow("1") << 1 << "#efbc23";
        QTest::newRow("2") << 2 << "#4fc3f7";
        QTest::newRow("3") << 3 << "#e08a3c";
        QTest::newRow("8") << 8 << "#a78bfa";
        QTest::newRow("4 has none") << 4 << "";
        QTest::newRow("0 has none") << 0 << "";
    }
    void tagColours()
    {
        QFETCH(int, tag);
        QFETCH(QString, colour);
        const QColor c = tagColour(tag);
        // An empty expected string must match an invalid colour from tagColour, and a non-empty
        // one must match a valid colour.
        QCOMPARE(c.isValid(), !colour.isEmpty());
        // QColor::name gives lowercase "#rrggbb", which is why the table is written in lowercase.
        if (c.isValid())
            QCOMPARE(c.name(), colour);
    }

    // Badges come from a different folder per style, and pixmaps are cached, including misses.
    void rankBadgesPerStyleAndCached()
    {
        setConsoleLook(false);
        // The rank is zero-padded to two digits, so 5 becomes "05".
        QCOMPARE(rankResource(5), QStringLiteral(":/ranks/05.png"));
        // The cache is measured as a difference, so the case does not depend on what is already
        // cached.
        const int before = rankPixmapCacheSize();
        const QPixmap classic = rankPixmap(5, 64);
        QVERIFY(!classic.isNull());
        QCOMPARE(classic.height(), 64);
        QCOMPARE(rankPixmapCacheSize(), before + 1);
        // An equal cacheKey means the same pixmap data came back from the cache, not a fresh
        // scale.
        QCOMPARE(rankPixmap(5, 64).cacheKey(), classic.cacheKey());
        QCOMPARE(rankPixmapCacheSize(), before + 1);

        setConsoleLook(true);
        QCOMPARE(rankResource(5), QStringLiteral(":/ranks_console/05.png"));
        const QPixmap console = rankPixmap(5, 64);
        QVERIFY(!console.isNull());
        // The console badge may carry a device pixel ratio, so the logical height is physical
        // height divided by the ratio. For example, 128 px at ratio 2.0 gives 64.
        QCOMPARE(qRound(console.height() / console.devicePixelRatio()), 64);
        // A height above the picture's own is not blown up in the console style.
        const QPixmap big = rankPixmap(5, 4000);
        // Asking for 4000 must not scale the picture up: its logical height stays within 160.5.
        QVERIFY(big.height() / big.devicePixelRatio() <= 160.5);

        // A missing badge is a null pixmap, and it is cached too.
        const int withMissing = rankPixmapCacheSize();
        // Rank 77 has no file, so the result is null.
        QVERIFY(rankPixmap(77, 40).isNull());
        QCOMPARE(rankPixmapCacheSize(), withMissing + 1);
        // A second miss leaves the cache size unchanged, so it is served from the cache.
        QVERIFY(rankPixmap(77, 40).isNull());
        QCOMPARE(rankPixmapCacheSize(), withMissing + 1);
        setConsoleLook(false);
    }

    // Columns are the object name, the text, the named icon, whether an icon is expected, and
    // whether the font draws in capitals. An empty icon name means none was asked for.
    void buttonFactory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<bool>("capitals");
        QTest::newRow("cta gets the arrow") << "cta"
                                            << "Search"
                                            << "" << true << true;
        QTest::newRow("ghost gets the arrow") << "ghost"
                                              << "Back"
                                              << "" << true << true;
        QTest::newRow("update gets the arrow") << "update"
                                               << "Update"
                                               << "" << true << true;
        // cta with no text gets no arrow, so the arrow depends on there being text as well as on
        // the role.
        QTest::newRow("cta without text") << "cta"
                                          << ""
                                          << "" << false << true;
        QTest::newRow("pick has none") << "pick"
                                       << "EU"
                                       << "" << false << false;
        // iconBtn with empty text still gets the icon named in the third argument.
        QTest::newRow("named icon") << "iconBtn"
                                    << ""
                                    << "refresh" << true << false;
        QTest::newRow("nav capitals") << "nav"
                                      << "Ranked"
                                      << "" << false << true;
    }
    void buttonFactory()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(bool, hasIcon);
        QFETCH(bool, capitals);
        // makeButton is given no parent here, so unique_ptr takes ownership and deletes the button
        // after each row.
        std::unique_ptr<QPushButton> button(makeButton(text, name, icon));
        QCOMPARE(button->objectName(), name);
        // Every role, whatever its text, shows a pointing-hand cursor.
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(!button->icon().isNull(), hasIcon);
        // Capitals come from the font's AllUppercase setting, so the button text stays as given
        // and is only drawn upper-case.
        QCOMPARE(button->font().capitalization() == QFont::AllUppercase, capitals);
        // Only the update role carries a graphics effect, and every other role must have none.
        QCOMPARE(button->graphicsEffect() != nullptr, name == QLatin1String("update"));
    }

    void labelFactory()
    {
        // The muted and err roles wrap their text and body does not. The role string also becomes
        // the object name.
        std::unique_ptr<QLabel> muted(makeLabel(QStringLiteral("a"), QStringLiteral("muted")));
        std::unique_ptr<QLabel> err(makeLabel(QStringLiteral("a"), QStringLiteral("err")));
        std::unique_ptr<QLabel> body(makeLabel(QStringLiteral("a"), QStringLiteral("body")));
        QVERIFY(muted->wordWrap());
        QVERIFY(err->wordWrap());
        QVERIFY(!body->wordWrap());
        QCOMPARE(body->objectName(), QStringLiteral("body"));
    }

    void tintedIconKeepsShapeAndTakesColour()
    {
        setConsoleLook(false);
        // 16 logical pixels at device pixel ratio 2.0 gives 32 physical pixels across.
        const QPixmap icon = tintedIcon(QStringLiteral("swords"), QColor(10, 200, 30), 16);
        QCOMPARE(icon.devicePixelRatio(), 2.0);
        QCOMPARE(icon.width(), 32);
        const QImage image = icon.toImage();
        // Only fully opaque and fully transparent pixels are counted. Antialiased edge pixels with
        // partial alpha are left out.
        int opaque = 0;
        int transparent = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255) {
                    ++opaque;
                    // Every fully opaque pixel must be exactly the tint, so the outline keeps its
                    // alpha while the colour is replaced.
                    QCOMPARE(c.rgb(), QColor(10, 200, 30).rgb());
                } else if (c.alpha() == 0) {
                    ++transparent;
                }
            }
        }
        // More than 20 of each shows a drawn shape on an empty background, not a filled or blank
        // square.
        QVERIFY(opaque > 20);
        QVERIFY(transparent > 20);
        // The art variant wins where it exists; the plain icon is the fallback.
        QCOMPARE(iconResource(QStringLiteral("trophy")), QStringLiteral(":/art/icons/trophy.svg"));
        QCOMPARE(iconResource(QStringLiteral("swords")), QStringLiteral(":/icons/swords.svg"));
    }

    // Heights the look names are the heights drawn, border included: a side tab is 54 px high.
    void sideTabIsAsHighAsNamed()
    {
        QWidget host;
        // The sheet is set on the host with both flags on, so the tab made inside it is polished
        // by those rules.
        host.setStyleSheet(applicationStyleSheet(QStringLiteral("B"), QStringLiteral("D"), true, true));
        auto* layout = new QVBoxLayout(&host);
        QPushButton* tab = makeButton(QStringLiteral("GRAPHICS"), QStringLiteral("tabSide"), QString());
        layout->addWidget(tab);
        // Showing the host runs layout and style polish. Before that the tab has no final height.
        host.show();
        // The compared height is the widget's full height, so borders are counted within 54.
        QCOMPARE(tab->height(), 54);
    }

    void styleSheetPieces()
    {
        const QString classic =
            applicationStyleSheet(QStringLiteral("Body"), QStringLiteral("Display"), false, false);
        // The %BODY% and %DISPLAY% placeholders must be replaced by the given families, written in
        // double quotes.
        QVERIFY(!classic.contains(QLatin1String("%BODY%")));
        QVERIFY(!classic.contains(QLatin1String("%DISPLAY%")));
        QVERIFY(classic.contains(QLatin1String("\"Body\"")));
        QVERIFY(classic.contains(QLatin1String("\"Display\"")));
        // The classic sheet without skin names no ":/art/ui/" pictures, and the skinned one does.
        QVERIFY(!classic.contains(QLatin1String(":/art/ui/")));
        const QString skinned = applicationStyleSheet(QStringLiteral("B"), QStringLiteral("D"), true, false);
        QVERIFY(skinned.contains(QLatin1String(":/art/ui/btn_primary.png")));
        const QString console = applicationStyleSheet(QStringLiteral("B"), QStringLiteral("D"), false, true);
        // With the console flag, the sheet ends with consoleStyleSheet() appended after the rest.
        QVERIFY(console.endsWith(consoleStyleSheet()));
        // Every picture a sheet names is compiled in.
        const QString all = skinned + console;
        qsizetype at = 0;
        // Each "url(" is sliced up to the next ')'. For "url(:/a.png)" at 0, end is 11 and mid(4,
        // 7) gives ":/a.png".
        while ((at = all.indexOf(QLatin1String("url("), at)) >= 0) {
            const qsizetype end = all.indexOf(QLatin1Char(')'), at);
            const QString path = all.mid(at + 4, end - at - 4);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            // The search resumes at the closing parenthesis, so the next url( after it is found.
            at = end;
        }
    }

    // A double-space parenthesised hint is cut, "&&" shows as a single "&", and text is
    // upper-cased. A single-space "(2)" suffix is kept.
    void consoleActionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hint cut") << "Search again  (A / ✕)"
                                  << "SEARCH AGAIN";
        QTest::newRow("ampersand") << "Rock && Roll"
                                   << "ROCK & ROLL";
        QTest::newRow("plain") << "Stay"
                               << "STAY";
        QTest::newRow("single blank paren kept") << "Next (2)"
                                                 << "NEXT (2)";
    }
    void consoleActionText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(kq::consoleActionText(text), shown);
    }

    void actionSizeHint()
    {
        // makeAction takes a glyph, a text and a primary flag. A null QChar means no glyph.
        ConsoleAction* withGlyph = makeAction(QLatin1Char('A'), QStringLiteral("Exit"), true);
        ConsoleAction* plain = makeAction(QChar(), QStringLiteral("Exit"), false);
        QCOMPARE(withGlyph->sizeHint().height(), 84);
        // The glyph version is exactly 62 px wider (46 + 60 - 44).
        QCOMPARE(withGlyph->sizeHint().width() - plain->sizeHint().width(), 46 + 60 - 44);
        QCOMPARE(withGlyph->property("primary").toBool(), true);
        QCOMPARE(withGlyph->objectName(), QStringLiteral("consoleAction"));
        // The compact property lowers the height hint to 64. The minimum height is cleared so it
        // is not part of what is measured.
        plain->setProperty("compact", true);
        plain->setMinimumHeight(0);
        QCOMPARE(plain->sizeHint().height(), 64);
        // Both actions were made without a parent, so they are deleted by hand.
        delete withGlyph;
        delete plain;
    }

    void busyVeil()
    {
        QPushButton button(QStringLiteral("Search"));
        button.resize(200, 60);
        setBusy(&button, true);
        // A second call with true must not add a second veil: exactly one child named busyVeil is
        // expected.
        setBusy(&button, true);
        QCOMPARE(button.findChildren<QWidget*>(QStringLiteral("busyVeil")).size(), 1);
        QCOMPARE(button.text(), QStringLiteral("LOADING…"));
        QVERIFY(button.findChild<QWidget*>(QStringLiteral("busyVeil"))
                    ->testAttribute(Qt::WA_TransparentForMouseEvents));
        setBusy(&button, false);
        // Turning busy off removes the veil child entirely rather than hiding it.
        QVERIFY(!button.findChild<QWidget*>(QStringLiteral("busyVeil")));
    }

    void vsPanel()
    {
        // An empty object waits, a hidden opponent shows only "Opponent found", and a plain named
        // opponent gives an empty placeholder.
        QCOMPARE(VsPanel::placeholderText(QJsonObject()), QStringLiteral("Waiting for an opponent…"));
        QCOMPARE(VsPanel::placeholderText(QJsonObject{{"name", "x"}, {"hidden", true}}),
                 QStringLiteral("Opponent found"));
        QCOMPARE(VsPanel::placeholderText(QJsonObject{{"name", "x"}}), QString());
        // 165 maps to 0.55, and from 330 upward the scale stays at 1.0.
        QCOMPARE(VsPanel::consoleScale(165), 0.55);
        QCOMPARE(VsPanel::consoleScale(330), 1.0);
        QCOMPARE(VsPanel::consoleScale(600), 1.0);
        // Both styles paint every kind of side without trouble.
        for (bool console : {false, true}) {
            // Each style paints a filled player side and an empty opponent side. grab renders
            // off-screen, so a failed paint shows as a null pixmap.
            setConsoleLook(console);
            VsPanel panel;
            panel.resize(900, 260);
            panel.setCaption(QStringLiteral("Ranked"));
            // Fighter names are supplied as a function of index, not as a list.
            panel.setFighterNames([](int index) { return QStringLiteral("Fighter %1").arg(index); });
            panel.setPlayers(QJsonObject{{"name", "Ann"},
                                         {"char", 3},
                                         {"rank", 16},
                                         {"elo", 500},
                                         {"region", "EU"},
                                         {"ready", true},
                                         {"tag", 2}},
                             QJsonObject());
            QVERIFY(!panel.grab().isNull());
            CharCombo combo;
            combo.addItem(QStringLiteral("Fighter"));
            combo.setShowRank(true);
            // The combo draws a badge taken from rankPixmap, so the cache feeds this widget too.
            combo.setRankBadge(rankPixmap(12, 64));
            combo.setMmr(1234);
            combo.resize(320, 48);
            QVERIFY(!combo.grab().isNull());
        }
        setConsoleLook(false);
    }

    void glyphs()
    {
        // In style 0, names are letters, with S shown as "RS". Style 1 uses symbol names and its
        // own colours, and L shows as "L2".
        setPadIconStyle(0);
        QCOMPARE(padGlyphName(QLatin1Char('A')), QStringLiteral("A"));
        QCOMPARE(padGlyphName(QLatin1Char('S')), QStringLiteral("RS"));
        QCOMPARE(padGlyphColour(QLatin1Char('A')).name(), QStringLiteral("#5fd35f"));
        QCOMPARE(padGlyphColour(QLatin1Char('Q')).name(), QStringLiteral("#ffd23f"));
        setPadIconStyle(1);
        QCOMPARE(padGlyphName(QLatin1Char('A')), QStringLiteral("✕"));
        QCOMPARE(padGlyphName(QLatin1Char('L')), QStringLiteral("L2"));
        QCOMPARE(padGlyphColour(QLatin1Char('A')).name(), QStringLiteral("#59a6ff"));
        QCOMPARE(padGlyphColour(QLatin1Char('Q')).name(), QStringLiteral("#5fd35f"));
        // Style 1 has an icon for Y.
        QVERIFY(!padGlyphIcon(QLatin1Char('Y')).isNull());
        // The case ends on -1, not on the last style tested.
        setPadIconStyle(-1);
    }
};

QTEST_MAIN(LookTest)
#include "tst_look.moc"
