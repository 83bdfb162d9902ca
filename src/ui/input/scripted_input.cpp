// SPDX-License-Identifier: MIT
#include "scripted_input.h"

#include "core/logs.h"
#include "navigator.h"
#include "ui/layout_check.h"
#include "ui/look.h"
#include "ui/sheets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextStream>
#include <QTimer>

namespace kq {

namespace {

// Runs test commands read from a ScriptFile against the launcher window: runOne takes one line,
// lets the context settle the window, then execute dispatches on the first word. Moves and pad
// buttons go to the navigator; click, pick, type, key and rmb act on widgets found under root();
// dump, measure and shot write reports of the screen to files beside the script. root() follows
// the navigator's order of visible secondary window, top sheet, then main window. Actions that may
// open a modal sheet are posted with a zero-delay timer so they run after the poll returns.
QString normalisedText(QString text)
{
    text.remove(QLatin1Char('&'));
    return text.simplified().toCaseFolded();
}

// Keeps a text on one dump line: line feeds become a backslash and n, and tabs become spaces,
// since tabs separate the fields.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

QString sizeText(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Walks up from the widget and returns the first area met, so a button in a 'footer' widget placed
// on the page reports 'footer', not 'page'.
QString areaOf(QWidget* widget, QWidget* page)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (page && w == page)
            return QStringLiteral("page");
        const QString name = w->objectName();
        if (name == QLatin1String("topBar") || name == QLatin1String("bar"))
            return QStringLiteral("top");
        if (name == QLatin1String("tileRow"))
            return QStringLiteral("tiles");
        if (name == QLatin1String("footer"))
            return QStringLiteral("footer");
        if (name == QLatin1String("sheet"))
            return QStringLiteral("sheet");
        if (name == QLatin1String("quickMenu"))
            return QStringLiteral("quick");
    }
    return QStringLiteral("other");
}

// isVisibleTo asks whether the widget would show if root did, so root's own visibility is checked
// as well.
bool shownOnScreen(QWidget* widget, QWidget* root)
{
    return widget->isVisibleTo(root) && root->isVisible();
}

} // namespace

ScriptedInput::ScriptedInput(const QString& path, ScriptContext context, QObject* parent)
    : QObject(parent), m_file(path), m_context(std::move(context))
{
}

bool ScriptedInput::runOne()
{
    // False when no complete line is ready yet, so nothing was run.
    const std::optional<QString> command = m_file.next();
    if (!command)
        return false;
    // Commands act on the window as it is about to be painted.
    if (m_context.settle)
        m_context.settle();
    execute(*command);
    return true;
}

QWidget* ScriptedInput::root() const
{
    if (QWidget* menu = secondaryWindow(); menu && menu->isVisible())
        return menu;
    if (QFrame* sheet = topSheet(m_context.window))
        return sheet;
    return m_context.window;
}

QString ScriptedInput::resolvePath(const QString& path) const
{
    // A relative path is taken beside the script, so that a test finds its files in one place.
    if (QFileInfo(path).isAbsolute())
        return path;
    // For a script in the folder tests, 'shot a.png' saves to tests/a.png.
    return QFileInfo(m_file.path()).absoluteDir().filePath(path);
}

void ScriptedInput::execute(const QString& line)
{
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    // Only the verb is lower-cased: 'Click Play Now' gives verb 'click' and argument 'Play Now'.
    const QString verb = (space < 0 ? line : line.left(space)).toLower();
    const QString argument = space < 0 ? QString() : line.mid(space + 1).trimmed();
    trace(QStringLiteral("nav script: %1").arg(line));

    static const QStringList directions = {QStringLiteral("up"), QStringLiteral("down"),
                                           QStringLiteral("left"), QStringLiteral("right")};
    // The list order matches moveFocus: index 0 to 3 plus one gives 1 for up through 4 for right.
    if (const qsizetype direction = directions.indexOf(verb); direction >= 0) {
        moveFocus(static_cast<int>(direction) + 1);
    } else if (verb == QLatin1String("type")) {
        type(argument);
    } else if (verb == QLatin1String("click")) {
        click(argument);
    } else if (verb == QLatin1String("pick")) {
        pick(argument);
    } else if (verb == QLatin1String("key")) {
        key(argument.toLower());
    } else if (verb == QLatin1String("rmb")) {
        rightButton();
    } else if (verb == QLatin1String("barclick")) {
        // Acts as a click on the visible hint label's link 'pad:!'; with the label hidden or
        // missing, the command does nothing.
        if (auto* hint = m_context.window->findChild<QLabel*>(QStringLiteral("padHint"));
            hint && hint->isVisible())
            emit hint->linkActivated(QStringLiteral("pad:!"));
    } else if (verb == QLatin1String("quick")) {
        // Posted like the pad buttons below, so the toggle runs after the poll returns.
        if (m_context.toggleQuickMenu)
            QTimer::singleShot(0, this, [this] { m_context.toggleQuickMenu(); });
    } else if (verb == QLatin1String("state")) {
        if (m_context.testState) {
            QTimer::singleShot(0, this, [this, argument] { m_context.testState(argument); });
        }
    } else if (verb == QLatin1String("dump")) {
        writeDump(resolvePath(argument));
    } else if (verb == QLatin1String("measure")) {
        writeMeasure(resolvePath(argument));
    } else if (verb == QLatin1String("shot")) {
        writeShot(resolvePath(argument));
    } else {
        // Pad buttons are posted: an action that opens a modal sheet must not run inside the poll.
        const QString name = verb;
        static const QStringList buttons = {
            QStringLiteral("a"),  QStringLiteral("b"),  QStringLiteral("x"),    QStringLiteral("y"),
            QStringLiteral("lt"), QStringLiteral("rt"), QStringLiteral("ls"),   QStringLiteral("rs"),
            QStringLiteral("lb"), QStringLiteral("rb"), QStringLiteral("start")};
        if (buttons.contains(name))
            QTimer::singleShot(0, this, [name] { pressPadButton(name); });
        else
            trace(QStringLiteral("nav script: unknown command \"%1\"").arg(line));
    }
}

// Three passes: first an exact widgetId or objectName match, a shown one before a hidden one; then
// a shown button whose text matches after normalisedText; then a shown button whose tooltip
// matches. Thus 'play now' finds a shown button with text '&Play  Now', because the ampersand
// goes, spaces collapse and case folds.
QAbstractButton* ScriptedInput::findButton(QWidget* root, const QString& nameOrText)
{
    if (!root || nameOrText.isEmpty())
        return nullptr;
    const QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    QAbstractButton* hiddenMatch = nullptr;
    for (QAbstractButton* button : buttons) {
        if (widgetId(button) != nameOrText && button->objectName() != nameOrText)
            continue;
        if (shownOnScreen(button, root))
            return button;
        if (!hiddenMatch)
            hiddenMatch = button;
    }
    if (hiddenMatch)
        return hiddenMatch;
    const QString wanted = normalisedText(nameOrText);
    for (QAbstractButton* button : buttons) {
        if (shownOnScreen(button, root) && normalisedText(button->text()) == wanted)
            return button;
    }
    for (QAbstractButton* button : buttons) {
        if (shownOnScreen(button, root) && !button->toolTip().isEmpty() &&
            normalisedText(button->toolTip()) == wanted)
            return button;
    }
    return nullptr;
}

void ScriptedInput::click(const QString& argument)
{
    // Searched in widening order: the current root, then the whole main window, then the main
    // window again after buildAllPages, when that hook exists.
    QAbstractButton* button = findButton(root(), argument);
    if (!button && root() != m_context.window)
        button = findButton(m_context.window, argument);
    if (!button && m_context.buildAllPages) {
        m_context.buildAllPages();
        button = findButton(m_context.window, argument);
    }
    if (!button) {
        trace(QStringLiteral("nav script: no button \"%1\"").arg(argument));
        return;
    }
    // A disabled button is reported rather than clicked.
    if (!button->isEnabled()) {
        trace(QStringLiteral("nav script: button \"%1\" is disabled").arg(argument));
        return;
    }
    // Posted, so that a modal sheet opened by the button runs outside the poll.
    QPointer<QAbstractButton> guard(button);
    // The guard turns null if the button is deleted before the timer fires, and the click is then
    // dropped.
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->click();
    });
}

void ScriptedInput::pick(const QString& argument)
{
    // "pick NAME ENTRY": the entry of a drop-down, by its text, as if the player chose it.
    const qsizetype space = argument.indexOf(QLatin1Char(' '));
    // 'pick size Large screen' looks in the combo with widgetId 'size' for the entry 'Large
    // screen'; only the first word is the name.
    const QString name = space < 0 ? argument : argument.left(space);
    const QString entry = space < 0 ? QString() : argument.mid(space + 1).trimmed();
    QComboBox* combo = nullptr;
    for (QComboBox* candidate : m_context.window->findChildren<QComboBox*>()) {
        // The first visible combo with that id is taken; hidden ones are passed over.
        if (widgetId(candidate) == name && candidate->isVisible()) {
            combo = candidate;
            break;
        }
    }
    // findText by default needs the whole text, case-sensitively; a missing combo also ends here
    // with index -1.
    const int index = combo ? combo->findText(entry) : -1;
    if (index < 0) {
        trace(QStringLiteral("nav script: no entry \"%1\" in \"%2\"").arg(entry, name));
        return;
    }
    // setCurrentIndex emits only currentIndexChanged; activated is emitted by hand so handlers of
    // a user choice run too.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

void ScriptedInput::type(const QString& text)
{
    // The target is, in order: the first line edit of the top sheet, the window's focused line
    // edit, the first visible one, then any.
    QLineEdit* target = nullptr;
    if (QFrame* sheet = topSheet(m_context.window))
        target = sheet->findChild<QLineEdit*>();
    // A form with several fields is filled field by field: the focused one takes the text.
    if (auto* focused = qobject_cast<QLineEdit*>(m_context.window->focusWidget());
        !target && focused && focused->isVisible() && m_context.window->isAncestorOf(focused))
        target = focused;
    if (!target) {
        for (QLineEdit* edit : m_context.window->findChildren<QLineEdit*>()) {
            if (edit->isVisible()) {
                target = edit;
                break;
            }
        }
    }
    if (!target)
        target = m_context.window->findChild<QLineEdit*>();
    if (!target) {
        trace(QStringLiteral("nav script: no line edit to type into"));
        return;
    }
    // setText does not emit textEdited, so it is emitted by hand for handlers of typing.
    target->setText(text);
    emit target->textEdited(text);
}

void ScriptedInput::key(const QString& name)
{
    // Four keys are known, with esc/escape and enter/return as pairs; any other name is reported
    // and sends nothing.
    int code = 0;
    if (name == QLatin1String("esc") || name == QLatin1String("escape"))
        code = Qt::Key_Escape;
    else if (name == QLatin1String("backspace"))
        code = Qt::Key_Backspace;
    else if (name == QLatin1String("tab"))
        code = Qt::Key_Tab;
    else if (name == QLatin1String("enter") || name == QLatin1String("return"))
        code = Qt::Key_Return;
    if (!code) {
        trace(QStringLiteral("nav script: unknown key \"%1\"").arg(name));
        return;
    }
    QWidget* target = QApplication::focusWidget();
    // An inactive window (offscreen runs) still knows which of its widgets has the focus.
    if (!target && !topSheet(m_context.window))
        target = m_context.window->focusWidget();
    if (!target) {
        QFrame* sheet = topSheet(m_context.window);
        target = sheet ? static_cast<QWidget*>(sheet) : m_context.window;
    }
    // Posted as press then release, so the target handles them in that order after the poll.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier));
}

void ScriptedInput::rightButton()
{
    QWidget* target = root();
    // The press lands in the middle of the root: at (400, 300) for an 800x600 root.
    const QPointF centre(target->width() / 2.0, target->height() / 2.0);
    QCoreApplication::postEvent(target,
                                new QMouseEvent(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre),
                                                Qt::RightButton, Qt::RightButton, Qt::NoModifier));
}

void ScriptedInput::writeDump(const QString& path)
{
    QFile file(path);
    // Truncate replaces any earlier dump at the same path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        trace(QStringLiteral("nav script: cannot write %1").arg(path));
        return;
    }
    QTextStream out(&file);
    // Geometry settles in posted layout requests; the dump shows the screen as it will be painted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* top = root();
    // The first line is 'top page' for the main window; otherwise it names the root's class and a
    // 'root' line follows with its object name.
    out << "top "
        << (top == m_context.window ? QStringLiteral("page")
                                    : QString::fromLatin1(top->metaObject()->className()))
        << '\n';
    if (top != m_context.window)
        out << "root " << top->objectName() << '\n';
    // -1 stands for no currentPage hook.
    const int page = m_context.currentPage ? m_context.currentPage() : -1;
    out << "page " << page << '\n';
    if (m_context.stateLines) {
        for (const QString& line : m_context.stateLines())
            out << line << '\n';
    }
    QWidget* focus = QApplication::focusWidget();
    if (focus)
        out << "focus " << focus->metaObject()->className() << '\t' << focus->objectName() << '\n';
    else
        out << "focus none\n";
    QWidget* padFocus = padFocusedWidget();
    out << "pad_focus " << (padFocus ? padFocus->objectName() : QStringLiteral("none")) << '\n';

    QStackedWidget* stack = m_context.pageStack ? m_context.pageStack() : nullptr;
    QWidget* pageWidget = stack ? stack->currentWidget() : nullptr;
    // Each shown widget gives one tab-separated line with kind, area, id, text and, for buttons,
    // check and enabled state.
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        if (!shownOnScreen(widget, top))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString check = button->isCheckable() ? (button->isChecked() ? QStringLiteral("checked")
                                                                               : QStringLiteral("unchecked"))
                                                        : QStringLiteral("-");
            out << "button\t" << areaOf(widget, pageWidget) << '\t' << widgetId(button) << '\t'
                << oneLine(button->text()) << '\t' << check << '\t'
                << (button->isEnabled() ? "enabled" : "disabled") << '\n';
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            QString text = label->text();
            // A label with only a picture shows '(picture)'; one with neither text nor picture is
            // left out.
            if (text.isEmpty() && !label->pixmap().isNull())
                text = QStringLiteral("(picture)");
            if (text.isEmpty())
                continue;
            out << "label\t" << areaOf(widget, pageWidget) << '\t' << widgetId(label) << '\t'
                << oneLine(text) << '\n';
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // A non-normal echo mode with text writes '(hidden)', so the typed content is not
            // written; an empty field shows empty.
            const bool secret = edit->echoMode() != QLineEdit::Normal && !edit->text().isEmpty();
            out << "edit\t" << areaOf(widget, pageWidget) << '\t' << widgetId(edit) << '\t'
                << oneLine(secret ? QStringLiteral("(hidden)") : edit->text()) << '\n';
        }
    }
    // Texts that do not fit, widgets cut off, sideways scrolling and buttons without their look.
    for (const QString& line : layoutFaultLines(top))
        out << line << '\n';
}

void ScriptedInput::writeMeasure(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        trace(QStringLiteral("nav script: cannot write %1").arg(path));
        return;
    }
    QTextStream out(&file);
    QStackedWidget* stack = m_context.pageStack ? m_context.pageStack() : nullptr;
    if (stack) {
        // above is how far the stack's top lies below the window's top, in pixels.
        const int above = stack->mapTo(m_context.window, QPoint(0, 0)).y();
        out << QStringLiteral("stack %1 pages, viewport %2, above %3:")
                   .arg(stack->count())
                   .arg(sizeText(stack->size()))
                   .arg(above)
            << '\n';
    }
    int index = 0;
    // Only visible scroll areas are listed and counted; an unnamed one is labelled by its count
    // among them.
    for (QScrollArea* area : root()->findChildren<QScrollArea*>()) {
        if (!area->isVisible())
            continue;
        const QSize content = area->widget() ? area->widget()->size() : QSize();
        out << QStringLiteral("scroll area %1: viewport %2, content %3, bar max %4, bar shown %5")
                   .arg(area->objectName().isEmpty() ? QString::number(index) : area->objectName())
                   .arg(sizeText(area->viewport()->size()))
                   .arg(sizeText(content))
                   .arg(area->verticalScrollBar()->maximum())
                   .arg(area->verticalScrollBar()->isVisible() ? QStringLiteral("yes") : QStringLiteral("no"))
            << '\n';
        ++index;
    }
}

void ScriptedInput::writeShot(const QString& path)
{
    // The main window is grabbed itself; otherwise the root's top-level window is grabbed, so a
    // sheet or menu is shot with the window that holds it.
    QWidget* target = root() == m_context.window ? m_context.window : root()->window();
    const QPixmap picture = target->grab();
    // QPixmap::save picks the image format from the file suffix; a failure only leaves a trace
    // line.
    if (!picture.save(path))
        trace(QStringLiteral("nav script: cannot save %1").arg(path));
}

} // namespace kq
