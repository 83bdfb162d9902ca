// SPDX-License-Identifier: MIT
// The custom-painted widgets of the console interface: mode tiles, dark row boxes, action
// buttons with pad glyphs, value steppers, the loading veil and the controller focus ring.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <utility>

namespace kq {

/// A large checkable tile with icon, label and subtitle (the console mode row).
class ModeTile : public QPushButton
{
    Q_OBJECT
public:
    ModeTile(const QString& text, const QString& subtitle, const QString& iconName,
             QWidget* parent = nullptr);

    QString subtitle() const { return m_subtitle; }
    QString iconName() const { return m_iconName; }
    /// The label or subtitle that does not fit the tile as painted (empty when both fit).
    QString clippedText() const;
    /// The label's type size: 19 px, smaller when the tile is too narrow for the label.
    int labelPixelSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal textRoom() const;
    QString m_subtitle;
    QString m_iconName;
};

/// The dark rounded box behind console rows.
class PaintedBox : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Every console action button: optional pad glyph, capitals, optional second line ("sub").
class ConsoleAction : public QPushButton
{
    Q_OBJECT
public:
    explicit ConsoleAction(QChar glyph, const QString& text, QWidget* parent = nullptr);

    QChar glyph() const { return m_glyph; }
    void setGlyph(QChar glyph);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// The text or "sub" line that is cut short when painted at the present size (empty when
    /// both fit).
    QString clippedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textPixelSize() const;
    /// Left and right end of the text area in widget coordinates.
    std::pair<qreal, qreal> textSpan() const;
    QChar m_glyph;
};

/// The text a console action shows: cut before "  (", "&&" as "&", in capitals.
QString consoleActionText(const QString& text);

/// A value chooser drawn as its value between "‹" and "›"; left and right change it.
class StepBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The grey veil over a button while it works.
class BusyVeil : public QWidget
{
    Q_OBJECT
public:
    explicit BusyVeil(QWidget* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

/// The controller focus ring.
class Ring : public QWidget
{
    Q_OBJECT
public:
    explicit Ring(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

ConsoleAction* makeAction(QChar letter, const QString& text, bool primary, QWidget* parent = nullptr);
PaintedBox* paintedRow(const QString& caption, QWidget* control, int height, int fontPx);
PaintedBox* setupRow(const QString& button, const QString& colour, const QString& caption, QWidget* control);
/// Shows ("LOADING…") or removes the loading veil; the owner restores the text afterwards.
void setBusy(QPushButton* button, bool on);

} // namespace kq
