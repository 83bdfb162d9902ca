// SPDX-License-Identifier: MIT
// The "Patch notes" sheet: the releases by tag on the left, the chosen release's notes as
// Markdown on the right (never HTML from the feed), and, while an update is known, its header
// with the Install action.
#pragma once

#include <QTextBrowser>
#include <functional>

class QFrame;
class QWidget;

namespace kq {

class Updater;

/// A read-only Markdown view: raw HTML in the text shows as text, no image or other resource is
/// ever loaded, and only web links open (in the browser). Object name "patchNotesView".
class NotesView : public QTextBrowser
{
public:
    explicit NotesView(QWidget* parent = nullptr);
    void showMarkdown(const QString& markdown);
    QVariant loadResource(int type, const QUrl& name) override;
};

/// Opens the sheet over the window; the notes load (once per process) if not loaded yet.
/// `install` runs after the sheet closed when the player presses Install.
QFrame* showPatchNotesSheet(QWidget* window, Updater* updater, std::function<void()> install);

} // namespace kq
