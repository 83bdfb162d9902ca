// SPDX-License-Identifier: MIT
#include "lobby_list_page.h"

#include "console_widgets.h"
#include "look.h"
#include "pad_glyphs.h"
#include "sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

namespace kq {

namespace {

// Tint for the row icon of a ranked lobby.
constexpr const char* kGold = "#EFBC23";
// Tint for the row icon of any other lobby.
constexpr const char* kGrey = "#ACACAC";

struct ListWidgets
{
    // The widgets refresh and the handlers reach after building. QPointer reads null once a widget
    // is destroyed.
    QPointer<QLabel> filterLine, updated, empty, createSummary, createDescription, createBlocked, notice;
    QPointer<QCheckBox> hideFull, allRegions;
    QPointer<QPushButton> cycleFilter, create;
    QPointer<QWidget> rows;
    QPointer<QVBoxLayout> rowLayout;
    QPointer<QComboBox> type, visibility, players, firstTo, health, mode, teamSize;
    QPointer<QCheckBox> group;
    QPointer<QLineEdit> code;
    QPointer<QWidget> modeRow, teamRow, groupRows;
    /// What the rows were built from: the list received, the filter and the own region.
    std::tuple<int, bool, bool, bool, QString> shownKey{-1, false, false, false, QString()};
    // True while refresh writes facts into the widgets. The handlers return early then, so their
    // signals do not send the same state straight back through setFilter or choose.
    bool syncing = false;
};

void setShown(QWidget* widget, bool on)
{
    // Calls setVisible only when the state must change: isHidden() equal to on means the widget is
    // currently the opposite of what is asked.
    if (widget && widget->isHidden() == on)
        widget->setVisible(on);
}

QLabel* plainLabel(const QString& text, const QString& objectName)
{
    QLabel* label = makeLabel(text, objectName);
    // Plain text, so host names and lobby facts are shown as typed and never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QComboBox* choiceBox(const QList<std::pair<QString, QVariant>>& entries)
{
    auto* box = new QComboBox;
    // The shown text and the value kept for each item; select and choiceOf work on the value.
    for (const auto& [text, data] : entries)
        box->addItem(text, data);
    return box;
}

void select(QComboBox* box, const QVariant& data)
{
    if (!box)
        return;
    // Matches by value, not text. A value not in the box, or one already selected, changes nothing
    // and emits no currentIndexChanged.
    const int index = box->findData(data);
    if (index >= 0 && index != box->currentIndex())
        box->setCurrentIndex(index);
}

QWidget* choiceRow(const QString& caption, QWidget* field, const QString& hint = QString())
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* label = plainLabel(caption, QStringLiteral("muted"));
    // A 90 px caption keeps the fields of stacked rows lined up. The field takes the rest with
    // stretch 1.
    label->setMinimumWidth(90);
    layout->addWidget(label);
    layout->addWidget(field, 1);
    if (!hint.isEmpty())
        field->setToolTip(hint);
    return row;
}

/// One row of the list: the host on the first line, the lobby's kind and state on the second.
QFrame* lobbyRow(const QJsonObject& lobby, const LobbyRowText& text, const LobbyListSetup& setup, int index)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("lobbyRow"));
    // Ids run from 0 in the order refresh inserts rows, which gives lobbyRow0, lobbyJoin0 and so
    // on.
    setWidgetId(row, QStringLiteral("lobbyRow%1").arg(index));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(navIcon(text.ranked ? QStringLiteral("swords") : QStringLiteral("person")).pixmap(24, 24));
    icon->setToolTip(text.ranked ? QStringLiteral("Ranked") : QString());
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(text.ranked ? kGold : kGrey));
    layout->addWidget(icon);
    // A rank emblem is added only for a rank of 0 or more.
    if (text.rank >= 0) {
        auto* emblem = new QLabel;
        emblem->setPixmap(rankPixmap(text.rank, 28));
        layout->addWidget(emblem);
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    QLabel* host = plainLabel(text.hostName, QStringLiteral("body"));
    host->setStyleSheet(QStringLiteral("font-weight: 700;"));
    top->addWidget(host);
    top->addWidget(plainLabel(text.rankName, QStringLiteral("muted")));
    top->addWidget(plainLabel(text.mmr, QStringLiteral("gold")));
    if (!text.privateMark.isEmpty())
        top->addWidget(plainLabel(text.privateMark, QStringLiteral("gold")));
    // The stretch keeps host, rank, MMR and private mark packed to the left.
    top->addStretch(1);
    lines->addLayout(top);
    QStringList facts{text.type, text.region};
    // The fighter is listed only when a name callback exists and the fighter index is 0 or more.
    if (setup.fighterName && text.fighter >= 0)
        facts << setup.fighterName(text.fighter);
    facts << text.versus << text.setLength << text.players;
    // Second line: type, region, optional fighter, versus, set length and players, joined with a
    // middle dot.
    QLabel* detail = plainLabel(facts.join(QStringLiteral(" · ")), QStringLiteral("muted"));
    if (text.foreignRegion)
        detail->setToolTip(QStringLiteral("Another region"));
    lines->addWidget(detail);
    layout->addLayout(lines, 1);
    // A joinable lobby gets a Join button. Otherwise the row ends with the action text as a muted
    // label.
    if (text.joinable) {
        QPushButton* join = makeButton(QStringLiteral("Join"), QStringLiteral("cta"), QString());
        setWidgetId(join, QStringLiteral("lobbyJoin%1").arg(index));
        // Id, privacy and host name are copied out of the JSON, so the click handler captures only
        // these values.
        const QString id = lobby.value(QLatin1String("id")).toString();
        const bool isPrivate = lobby.value(QLatin1String("private")).toBool();
        const QString hostName = text.hostName;
        // The button is the connection's context, so the handler goes away with its row.
        QObject::connect(join, &QPushButton::clicked, join, [join, id, isPrivate, hostName, setup] {
            if (!setup.join)
                return;
            // A public lobby is joined at once with no code. A private one first asks for a code,
            // then joins with the private flag set and that code.
            if (!isPrivate) {
                setup.join(id, false, QString());
                return;
            }
            askLobbyCode(join->window(), hostName,
                         [id, setup](const QString& code) { setup.join(id, true, code); });
        });
        layout->addWidget(join);
    } else {
        layout->addWidget(plainLabel(text.action, QStringLiteral("muted")));
    }
    return row;
}

LobbyCreateChoice choiceOf(const ListWidgets& w)
{
    LobbyCreateChoice c;
    // A missing widget falls back to a default: not ranked, public, no group, 8 players, first to
    // 2, "plus1" health, "versus", team of 3.
    c.ranked = w.type && w.type->currentData().toBool();
    c.isPrivate = w.visibility && w.visibility->currentData().toBool();
    c.group = w.group && w.group->isChecked();
    c.players = w.players ? w.players->currentData().toInt() : 8;
    c.firstTo = w.firstTo ? w.firstTo->currentData().toInt() : 2;
    c.health = w.health ? w.health->currentData().toString() : QStringLiteral("plus1");
    c.mode = w.mode ? w.mode->currentData().toString() : QStringLiteral("versus");
    c.teamSize = w.teamSize ? w.teamSize->currentData().toInt() : 3;
    return c;
}

} // namespace

void askLobbyCode(QWidget* window, const QString& hostName, std::function<void(const QString& code)> entered)
{
    const Sheet sheet = openSheet(window, QStringLiteral("Private lobby"));
    QLabel* text = plainLabel(QStringLiteral("%1's lobby is private. Enter its code:").arg(hostName), QStringLiteral("body"));
    text->setWordWrap(true);
    sheet.layout->addWidget(text);
    auto* field = new QLineEdit;
    setWidgetId(field, QStringLiteral("lobbyCodeAnswer"));
    field->setMaxLength(16);
    sheet.layout->addWidget(field);
    QPushButton* ok = consoleLook() ? makeAction(QLatin1Char('A'), QStringLiteral("Join"), true)
                                    : makeButton(QStringLiteral("Join"), QStringLiteral("cta"), QString());
    setWidgetId(ok, QStringLiteral("lobbyCodeJoin"));
    sheet.layout->addWidget(ok);
    // The sheet can be closed, and its widgets destroyed, before the button fires. These guards
    // make a late click do nothing.
    QPointer<QFrame> guard(sheet.frame);
    QPointer<QLineEdit> input(field);
    // Shared by the click handler and the close callback: the click stores the code, and the close
    // callback reads it.
    auto code = std::make_shared<QString>();
    QObject::connect(ok, &QPushButton::clicked, sheet.frame, [guard, input, code] {
        if (!guard || !input)
            return;
        *code = input->text().trimmed().toUpper();
        closeSheet(guard, code->isEmpty() ? 0 : 1);
    });
    // Return in the field goes through the same click path.
    QObject::connect(field, &QLineEdit::returnPressed, ok, &QPushButton::click);
    onSheetClosed(sheet.frame, [code, entered = std::move(entered)](int result) {
        // The callback runs only for result 1 with a non-empty code, so closing any other way
        // enters nothing.
        if (result == 1 && !code->isEmpty() && entered)
            entered(*code);
    });
    field->setFocus();
}

SearchPage buildLobbyListPage(const LobbyListSetup& setup)
{
    const bool console = consoleLook();
    // Shared by every handler and by refresh, so the widget pointers and sync state outlive this
    // function for as long as a connection or the refresh callback exists.
    auto w = std::make_shared<ListWidgets>();

    auto* page = new QWidget;
    setWidgetId(page, QStringLiteral("lobbyListPage"));
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(18);

    // The list.
    auto* listCard = new QFrame;
    listCard->setObjectName(QStringLiteral("card"));
    auto* list = new QVBoxLayout(listCard);
    list->setSpacing(8);
    auto* header = new QHBoxLayout;
    QLabel* title = plainLabel(QStringLiteral("Lobbies"), QStringLiteral("title"));
    header->addWidget(title);
    w->filterLine = plainLabel(QString(), QStringLiteral("muted"));
    setWidgetId(w->filterLine, QStringLiteral("lobbyFilterLine"));
    header->addWidget(w->filterLine, 1);
    w->updated = plainLabel(QString(), QStringLiteral("muted"));
    setWidgetId(w->updated, QStringLiteral("lobbyUpdated"));
    header->addWidget(w->updated);
    list->addLayout(header);

    auto* filters = new QHBoxLayout;
    // The console look has one Y action that steps the filter to the next one after the current
    // filter. The desktop look has two check boxes.
    if (console) {
        QPushButton* cycle = makeAction(QLatin1Char('Y'), QStringLiteral("Filter"), false);
        setWidgetId(cycle, QStringLiteral("lobbyFilter"));
        w->cycleFilter = cycle;
        filters->addWidget(cycle);
        QObject::connect(cycle, &QPushButton::clicked, cycle, [setup] {
            if (setup.facts && setup.setFilter)
                setup.setFilter(nextConsoleFilter(setup.facts().filter));
        });
    } else {
        w->hideFull = new QCheckBox(QStringLiteral("Hide Full"));
        setWidgetId(w->hideFull, QStringLiteral("lobbyHideFull"));
        w->allRegions = new QCheckBox(QStringLiteral("Show All Regions"));
        setWidgetId(w->allRegions, QStringLiteral("lobbyAllRegions"));
        filters->addWidget(w->hideFull);
        filters->addWidget(w->allRegions);
        // The current filter is read from the facts and only its two flags are replaced. Region
        // and private settings are kept as they were.
        auto changed = [w, setup] {
            if (w->syncing || !setup.facts || !setup.setFilter)
                return;
            LobbyFilter f = setup.facts().filter;
            f.hideFull = w->hideFull->isChecked();
            f.allRegions = w->allRegions->isChecked();
            setup.setFilter(f);
        };
        QObject::connect(w->hideFull, &QCheckBox::toggled, w->hideFull, changed);
        QObject::connect(w->allRegions, &QCheckBox::toggled, w->allRegions, changed);
    }
    filters->addStretch(1);
    QPushButton* refresh = console ? makeAction(QLatin1Char('X'), QStringLiteral("Refresh"), false)
                                   : makeButton(QStringLiteral("Refresh"), QStringLiteral("ghost"), QStringLiteral("refresh"));
    setWidgetId(refresh, QStringLiteral("lobbyRefresh"));
    // Does nothing when no refresh callback was given.
    QObject::connect(refresh, &QPushButton::clicked, refresh, [setup] {
        if (setup.refresh)
            setup.refresh();
    });
    filters->addWidget(refresh);
    list->addLayout(filters);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The row area never scrolls sideways; the layout check would otherwise report it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    // The stretch stays as the last item. Rows are inserted before it, and the removal loop in
    // refresh stops at one item so it survives.
    rowLayout->addStretch(1);
    scroll->setWidget(rows);
    w->rows = rows;
    w->rowLayout = rowLayout;
    w->empty = plainLabel(QString(), QStringLiteral("muted"));
    setWidgetId(w->empty, QStringLiteral("lobbyEmpty"));
    w->empty->setWordWrap(true);
    // The empty-list text sits above the scroll area, outside it.
    list->addWidget(w->empty);
    list->addWidget(scroll, 1);
    columns->addWidget(listCard, 3);

    // The create card and joining by code.
    auto* side = new QFrame;
    side->setObjectName(QStringLiteral("card"));
    auto* create = new QVBoxLayout(side);
    create->setSpacing(8);
    create->addWidget(plainLabel(QStringLiteral("Create a lobby"), QStringLiteral("title")));
    // The value true means ranked; choiceOf reads it with toBool.
    w->type = choiceBox({{QStringLiteral("Casual"), false}, {QStringLiteral("Ranked – play for MMR"), true}});
    setWidgetId(w->type, QStringLiteral("lobbyType"));
    create->addWidget(choiceRow(QStringLiteral("Type"), w->type));
    w->visibility = choiceBox({{QStringLiteral("Public"), false}, {QStringLiteral("Private – code only"), true}});
    setWidgetId(w->visibility, QStringLiteral("lobbyVisibility"));
    create->addWidget(choiceRow(QStringLiteral("Visibility"), w->visibility));
    w->group = new QCheckBox(QStringLiteral("Group lobby"));
    setWidgetId(w->group, QStringLiteral("lobbyGroup"));
    // Group lobbies are not served yet: the choice stays hidden until they are.
    w->group->hide();
    create->addWidget(w->group);
    auto* groupRows = new QWidget;
    auto* groupLayout = new QVBoxLayout(groupRows);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    QList<std::pair<QString, QVariant>> players;
    // Player counts run from 3 to 8.
    for (int n = 3; n <= 8; ++n)
        players.append({QStringLiteral("%1 players").arg(n), n});
    w->players = choiceBox(players);
    groupLayout->addWidget(choiceRow(QStringLiteral("Players"), w->players,
                                     QStringLiteral("How many people the lobby takes (8 at most).")));
    w->groupRows = groupRows;
    create->addWidget(groupRows);
    QList<std::pair<QString, QVariant>> firstTo;
    // FT2 to FT10, then Unlimited stored as 0.
    for (int n = 2; n <= 10; ++n)
        firstTo.append({QStringLiteral("FT%1").arg(n), n});
    firstTo.append({QStringLiteral("Unlimited"), 0});
    w->firstTo = choiceBox(firstTo);
    setWidgetId(w->firstTo, QStringLiteral("lobbyFirstTo"));
    create->addWidget(choiceRow(QStringLiteral("First to"), w->firstTo,
                                QStringLiteral("Unlimited: the two play until one steps out.")));
    // The health values are the same strings choiceOf falls back to, so select in refresh can find
    // them.
    w->health = choiceBox({{QStringLiteral("Standard"), QStringLiteral("plus1")},
                           {QStringLiteral("Classic"), QStringLiteral("classic")}});
    create->addWidget(choiceRow(QStringLiteral("Health"), w->health,
                                QStringLiteral("Standard: a little more health than classic Torvak (ranked always uses "
                                               "it). Classic: as in the original game.")));
    w->mode = choiceBox({{QStringLiteral("Versus"), QStringLiteral("versus")},
                         {QStringLiteral("Team battle"), QStringLiteral("team")}});
    w->modeRow = choiceRow(QStringLiteral("Mode"), w->mode,
                           QStringLiteral("Team battle: both choose the team, its fighters and their order in the game."));
    create->addWidget(w->modeRow);
    QList<std::pair<QString, QVariant>> sizes;
    // Team sizes run from 2 to 8.
    for (int n = 2; n <= 8; ++n)
        sizes.append({QStringLiteral("Team of %1").arg(n), n});
    w->teamSize = choiceBox(sizes);
    w->teamRow = choiceRow(QStringLiteral("Team size"), w->teamSize);
    create->addWidget(w->teamRow);
    w->createSummary = plainLabel(QString(), QStringLiteral("gold"));
    setWidgetId(w->createSummary, QStringLiteral("lobbyCreateSummary"));
    w->createDescription = plainLabel(QString(), QStringLiteral("muted"));
    w->createDescription->setWordWrap(true);
    create->addWidget(w->createSummary);
    create->addWidget(w->createDescription);
    w->createBlocked = plainLabel(QString(), QStringLiteral("err"));
    w->createBlocked->setWordWrap(true);
    create->addWidget(w->createBlocked);
    QPushButton* createButton = console ? makeAction(QLatin1Char('A'), QStringLiteral("Create lobby"), true)
                                        : makeButton(QStringLiteral("Create lobby"), QStringLiteral("cta"), QString());
    setWidgetId(createButton, QStringLiteral("lobbyCreate"));
    w->create = createButton;
    create->addWidget(createButton);
    create->addSpacing(12);
    create->addWidget(plainLabel(QStringLiteral("Lobby code"), QStringLiteral("muted")));
    auto* codeRow = new QHBoxLayout;
    w->code = new QLineEdit;
    setWidgetId(w->code, QStringLiteral("lobbyCodeField"));
    w->code->setMaxLength(16);
    w->code->setPlaceholderText(QStringLiteral("Lobby code"));
    codeRow->addWidget(w->code, 1);
    QPushButton* joinCode = makeButton(console ? QStringLiteral("Enter Code…") : QStringLiteral("Join with Code"),
                                       QStringLiteral("ghost"), QString());
    setWidgetId(joinCode, QStringLiteral("lobbyJoinCode"));
    codeRow->addWidget(joinCode);
    create->addLayout(codeRow);
    w->notice = plainLabel(QString(), QStringLiteral("err"));
    setWidgetId(w->notice, QStringLiteral("lobbyNotice"));
    w->notice->setWordWrap(true);
    create->addWidget(w->notice);
    create->addStretch(1);
    // On a small screen the create card scrolls instead of squeezing its choices.
    auto* sideScroll = new QScrollArea;
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The create column stays between 320 and 440 px wide. The list and create columns share spare
    // width 3 to 2.
    sideScroll->setMinimumWidth(320);
    sideScroll->setMaximumWidth(440);
    sideScroll->setWidget(side);
    columns->addWidget(sideScroll, 2);

    auto choiceChanged = [w, setup] {
        // Every change in the create card sends the whole choice, except while refresh is syncing.
        if (!w->syncing && setup.choose)
            setup.choose(choiceOf(*w));
    };
    // data() gives the raw pointers for the loop; each box is also the connection's context.
    for (QComboBox* box : {w->type.data(), w->visibility.data(), w->players.data(), w->firstTo.data(),
                           w->health.data(), w->mode.data(), w->teamSize.data()})
        QObject::connect(box, &QComboBox::currentIndexChanged, box, choiceChanged);
    QObject::connect(w->group, &QCheckBox::toggled, w->group, choiceChanged);
    QObject::connect(createButton, &QPushButton::clicked, createButton, [w, setup] {
        // Create sends the choice as the widgets show it at click time.
        if (setup.create)
            setup.create(choiceOf(*w));
    });
    auto joinTyped = [w, setup] {
        // A blank or all-space field is ignored. A non-blank field passes its text untrimmed.
        if (w->code && setup.joinByCode && !w->code->text().trimmed().isEmpty())
            setup.joinByCode(w->code->text());
    };
    QObject::connect(joinCode, &QPushButton::clicked, joinCode, joinTyped);
    QObject::connect(w->code, &QLineEdit::returnPressed, w->code, joinTyped);

    SearchPage out;
    out.page = page;
    // Writes the current facts into every widget. Row rebuilding is skipped when the list and
    // filter are unchanged.
    out.refresh = [w, setup, console] {
        if (!setup.facts || !w->rows)
            return;
        const LobbyListFacts f = setup.facts();
        w->syncing = true;
        // Only the desktop look has the check boxes, so their presence tells the two looks apart
        // here.
        if (w->hideFull) {
            w->hideFull->setChecked(f.filter.hideFull);
            w->allRegions->setChecked(f.filter.allRegions);
        }
        const LobbyCreateChoice& c = f.choice;
        select(w->type, c.ranked);
        select(w->visibility, c.isPrivate);
        // Set only on a real change, so the toggled signal fires only when needed.
        if (w->group->isChecked() != c.group)
            w->group->setChecked(c.group);
        select(w->players, c.players);
        select(w->firstTo, c.firstTo);
        select(w->health, c.health);
        select(w->mode, c.mode);
        select(w->teamSize, c.teamSize);
        w->syncing = false;
        // The mode is hidden for ranked and group lobbies; the team size only for team battles.
        const bool modeShown = !c.ranked && !c.group;
        setShown(w->modeRow, modeShown);
        setShown(w->teamRow, modeShown && c.mode == QLatin1String("team"));
        setShown(w->groupRows, c.group);
        showText(w->createSummary, lobbyCreateSummary(c));
        showText(w->createDescription, lobbyCreateDescription(c));
        const PlayState& s = f.state;
        // A non-empty blocked text both shows why and disables creation below.
        const QString blocked = lobbyCreateBlockedText(searchOrOfferActive(s), f.gameReady, f.gamePreparing);
        showText(w->createBlocked, blocked);
        // Create also needs a connection and no lobby already joined.
        w->create->setEnabled(blocked.isEmpty() && f.connected && !s.inLobby);
        showText(w->notice, s.lobbyNotice);
        showText(w->filterLine, lobbyFilterLine(f.filter));
        // Empty when no list time is known, otherwise "Updated" followed by the time.
        showText(w->updated, s.lobbyListTime.isEmpty() ? QString() : QStringLiteral("Updated %1").arg(s.lobbyListTime));

        const QJsonArray shown = filteredLobbies(s.lobbyList, f.filter);
        // The empty text gets the total list size as well as the filtered count, so it can tell no
        // lobbies from none passing the filter.
        showText(w->empty, lobbyListEmptyText(f.connected, static_cast<int>(s.lobbyList.size()),
                                              static_cast<int>(shown.size()), console, QStringLiteral("A")));
        // Rows are built again only when the list or the filter changed.
        const auto key = std::make_tuple(s.lobbyListSerial, f.filter.hideFull, f.filter.allRegions,
                                         f.filter.showPrivate, f.filter.region);
        // Same list serial and same filter means the rows on screen already match.
        if (key == w->shownKey)
            return;
        w->shownKey = key;
        while (w->rowLayout->count() > 1) {
            // Takes rows from the front until only the stretch is left.
            QLayoutItem* item = w->rowLayout->takeAt(0);
            if (QWidget* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        int index = 0;
        for (const QJsonValue& value : shown) {
            const QJsonObject lobby = value.toObject();
            // Inserting at the running index keeps rows in list order ahead of the trailing
            // stretch.
            w->rowLayout->insertWidget(index, lobbyRow(lobby, lobbyRowText(lobby, f.filter.region), setup, index));
            ++index;
        }
    };
    return out;
}

} // namespace kq
