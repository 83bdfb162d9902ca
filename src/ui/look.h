// SPDX-License-Identifier: MIT
// The shared look: palette values, the style flag every painter consults, and the factories
// that every page builds its buttons, labels, icons and rank badges with.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace kq {

namespace palette {
inline constexpr const char* kBrandRed = "#BF1802";
inline constexpr const char* kGold = "#EFBC23";
inline constexpr const char* kText = "#FFFFFF";
inline constexpr const char* kSecondary = "#ACACAC";
inline constexpr const char* kError = "#FF5A47";
inline constexpr const char* kBlue = "#1675E5";
inline constexpr const char* kDotOnline = "#3ecf8e";
inline constexpr const char* kDotGreeted = "#EFBC23";
inline constexpr const char* kDotOffline = "#ff6b6b";
} // namespace palette

/// The interface style every painter and factory follows; fixed for the process once the
/// window exists (tests switch it between cases).
void setConsoleLook(bool console);
bool consoleLook();

/// The name colour of a player's tag; invalid for tags without one.
QColor tagColour(int tag);

/// Object names whose buttons show their text in capitals.
bool capitalisedButtonName(const QString& objectName);

QPushButton* makeButton(const QString& text, const QString& objectName, const QString& iconName,
                        QWidget* parent = nullptr);
void setButtonIcon(QPushButton* button, const QString& iconName);
QIcon navIcon(const QString& iconName);
QLabel* makeLabel(const QString& text, const QString& objectName, QWidget* parent = nullptr);
/// Gives a label its text and shows it only while the text is not empty (a null label is
/// left alone).
void showText(QLabel* label, const QString& text);

/// A widget's own name for the scripted input and for tests, kept apart from its object name,
/// which carries its look ("cta", "h1", "err" ...).
void setWidgetId(QWidget* widget, const QString& id);
/// The widget's own name, or its object name when it has none.
QString widgetId(const QWidget* widget);
/// Gives a widget its own name and returns it.
template <typename W>
W* withId(W* widget, const char* id)
{
    setWidgetId(widget, QString::fromLatin1(id));
    return widget;
}

/// The resource an icon is drawn from: the art variant when it exists, else the plain one.
QString iconResource(const QString& iconName);
/// The icon at size x size (device pixels times the look's ratio), recoloured keeping its alpha.
QPixmap tintedIcon(const QString& iconName, const QColor& colour, int size);

/// The resource of a rank badge in the current style ("05" for rank 5).
QString rankResource(int rank);
/// A rank badge scaled to a height; cached per (rank, height), a missing badge as a null pixmap.
QPixmap rankPixmap(int rank, int height);
/// Number of cached badge entries (missing ones included).
int rankPixmapCacheSize();

QPixmap fitToHeight(const QPixmap& pixmap, int height);

/// Device pixel ratio of the pictures the look renders: the screen's in the console style,
/// 2 in the classic style.
qreal lookPixelRatio();

} // namespace kq
