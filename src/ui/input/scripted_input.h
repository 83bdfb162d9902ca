// SPDX-License-Identifier: MIT
// Scripted input: drives the launcher from a command file named by "KQ_TEST_NAV", one command
// per navigator poll, for unattended runs and end-to-end tests.
#pragma once

#include "script_file.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
class QStackedWidget;
class QWidget;

namespace kq {

/// What the script needs of the window it drives.
struct ScriptContext
{
    QWidget* window = nullptr;
    std::function<int()> currentPage; ///< id of the page shown
    std::function<QStackedWidget*()> pageStack;
    std::function<void(const QString&)> testState;
    std::function<void()> toggleQuickMenu;
    std::function<QStringList()> stateLines; ///< extra "key value" lines for "dump"
    /// Builds the pages not built yet, so that a name on a page never shown is found too.
    std::function<void()> buildAllPages;
    /// Runs the window's work that waits for an idle turn (the parts that follow the window's
    /// first picture), so that a command never races it.
    std::function<void()> settle;
};

class ScriptedInput : public QObject
{
    Q_OBJECT
public:
    ScriptedInput(const QString& path, ScriptContext context, QObject* parent = nullptr);

    /// Runs at most one command from the file; true when one ran.
    bool runOne();
    /// Runs one command line (exposed for tests).
    void execute(const QString& command);

    ScriptFile& file() { return m_file; }

    /// The button a "click" argument names: by object name first, then by its visible text.
    static QAbstractButton* findButton(QWidget* root, const QString& nameOrText);

private:
    QString resolvePath(const QString& path) const;
    QWidget* root() const;
    void click(const QString& argument);
    void type(const QString& text);
    void pick(const QString& argument);
    void key(const QString& name);
    void rightButton();
    void writeDump(const QString& path);
    void writeMeasure(const QString& path);
    void writeShot(const QString& path);

    ScriptFile m_file;
    ScriptContext m_context;
};

} // namespace kq
