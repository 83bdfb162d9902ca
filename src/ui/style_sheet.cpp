// SPDX-License-Identifier: MIT
#include "style_sheet.h"

namespace kq {

// Returns the whole base sheet as one string with two placeholders still in it. Widgets pick a
// look by object name, so a rule such as QLabel#muted or QPushButton#cta applies only to a widget
// whose setObjectName matches. A widget that changes its name after it is shown needs an unpolish
// and a polish before the new rule applies. The gold #EFBC23 and the red #BF1802 are the recurring
// accents, and the gold appears elsewhere in code as QColor(239, 188, 35).
QString baseStyleSheetTemplate()
{
    // The raw literal with the QSS delimiter keeps quotes, braces and parentheses as written. A
    // later rule overrides an earlier one only when both selectors are equally specific.
    // QLabel#stickerBlue follows the grouped sticker rule, so it replaces the red background but
    // keeps the padding and radius. QLabel#regionFar recolours the shared region rule the same
    // way. Moving either refinement above its group would lose the override.
    return QStringLiteral(R"QSS(
QWidget { font-family: "%BODY%"; color: #FFFFFF; }
QMainWindow { background: #000000; }
QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QLabel { background: transparent; }
QDialog, QMessageBox { background: #0B0B0C; }
QToolTip { background: #0B0B0C; color: #FFFFFF; border: 1px solid rgba(255,255,255,0.25); padding: 6px 10px; }
QMenu { background: #0B0B0C; border: 1px solid rgba(255,255,255,0.25); padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 4px; }
QMenu::item:selected { background: #BF1802; }

QLabel#title, QLabel#h1 { font-family: "%DISPLAY%"; font-size: 26px; font-weight: 700; }
QLabel#sub { color: #ACACAC; font-size: 17px; }
QLabel#body { font-size: 17px; }
QLabel#status { color: #EFBC23; font-size: 17px; font-weight: 600; }
QLabel#ddLabel { color: #ACACAC; font-size: 13px; font-weight: 700; }
QLabel#muted { color: #ACACAC; font-size: 15px; }
QLabel#small { color: #7A7A80; font-size: 12px; }
QLabel#err { color: #FF5A47; font-size: 15px; font-weight: 600; }
QLabel#peerWarn { color: #FF3B2F; font-size: 30px; font-weight: 800; }
QLabel#h3 { font-size: 19px; font-weight: 700; }
QLabel#gold { color: #EFBC23; font-weight: 600; }
QLabel#code { font-family: "%DISPLAY%"; color: #EFBC23; font-size: 44px; font-weight: 700; }
QLabel#sticker, QLabel#stickerBlue, QLabel#stickerGold {
    background: #BF1802; color: #FFFFFF; border-radius: 4px; padding: 2px 8px; font-size: 13px; font-weight: 700; }
QLabel#stickerBlue { background: #1675E5; }
QLabel#stickerGold { background: #EFBC23; color: #0C0C14; }
QLabel#chip { border: 1px solid rgba(255,255,255,0.25); border-radius: 13px; padding: 3px 12px; font-size: 14px; }
QLabel#lobbyName { font-size: 17px; font-weight: 700; }
QLabel#lobbyChar { color: #ACACAC; font-size: 14px; }
QLabel#region, QLabel#regionFar {
    color: #1BE616; border: 1px solid #0A9506; border-radius: 4px; padding: 1px 6px; font-size: 12px; font-weight: 700; }
QLabel#regionFar { color: #E8321C; border-color: #BF1802; }
QLabel#full { color: #E8321C; font-size: 13px; font-weight: 700; }
QLabel#pillText { font-size: 17px; font-weight: 700; }

QFrame#card { background: transparent; border: none; }
QFrame#inner {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(13,13,13,0.70), stop:1 rgba(0,0,0,0.67));
    border: 2px solid rgba(255,255,255,0.25); border-radius: 8px; }
QFrame#side { background: transparent; border: none; border-left: 1px solid rgba(255,255,255,0.2); }

QPushButton {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(13,13,13,0.70), stop:1 rgba(0,0,0,0.67));
    border: 2px solid rgba(255,255,255,0.25); border-radius: 8px; padding: 8px 18px;
    color: #FFFFFF; font-size: 15px; font-weight: 600; }
QPushButton:hover { border-color: rgba(255,255,255,0.55); }
QPushButton:pressed { background: rgba(0,0,0,0.85); }
QPushButton:focus { border-color: rgba(255,200,50,0.85); }
QPushButton:disabled { color: rgba(255,255,255,0.35); border-color: rgba(255,255,255,0.12); }
QPushButton#cta {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(199,51,32,0.92), stop:1 rgba(172,22,2,0.92));
    border: 2px solid transparent; min-height: 50px; padding: 0 26px; font-size: 16px; font-weight: 700; }
QPushButton#cta:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #BF1802, stop:1 #991302); }
QPushButton#cta:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #A21402, stop:1 #8F1202); }
QPushButton#cta:focus { border-color: rgba(255,200,50,0.85); }
QPushButton#cta:disabled { background: rgba(255,255,255,0.08); color: rgba(255,255,255,0.35); }
QPushButton#ghost { min-height: 48px; padding: 0 24px; font-size: 16px; font-weight: 700; }
QPushButton#ghostSmall { padding: 5px 14px; font-size: 14px; font-weight: 600; }
QPushButton#update {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F5D57B, stop:1 #EFBC23);
    border: 2px solid transparent; color: #0C0C14; padding: 5px 16px; font-size: 14px; font-weight: 700; }
QPushButton#update:hover { background: #F5D57B; }
QPushButton#update:disabled { background: rgba(239,188,35,0.35); color: rgba(12,12,20,0.6); }
QPushButton#iconBtn { min-width: 44px; max-width: 44px; min-height: 36px; max-height: 36px; padding: 0; }
QPushButton#pick { font-size: 15px; padding: 6px 12px; }
QPushButton#pick:checked { background: #BF1802; border-color: #BF1802; }
QPushButton#join { background: #0A9506; border: 2px solid #0A9506; font-size: 14px; font-weight: 700; padding: 6px 18px; }
QPushButton#join:hover { background: #0DB008; border-color: #0DB008; }
QPushButton#nav, QPushButton#tab {
    background: transparent; border: none; border-bottom: 2px solid transparent; border-radius: 0;
    color: rgba(255,255,255,0.6); font-size: 16px; font-weight: 700; padding: 8px 0; margin: 0 14px; min-height: 0; }
QPushButton#tab { font-size: 15px; margin: 0 10px; }
QPushButton#nav:hover, QPushButton#tab:hover { color: #FFFFFF; }
QPushButton#nav:checked, QPushButton#tab:checked { color: #FFFFFF; border-bottom: 2px solid #BF1802; }
QPushButton#nav:disabled, QPushButton#tab:disabled { color: rgba(255,255,255,0.25); }
QPushButton#tabSide {
    background: rgba(0,0,0,0.67); border: 2px solid rgba(255,255,255,0.25); border-radius: 8px;
    min-height: 50px; max-height: 50px; padding: 0 18px; text-align: left; font-size: 17px; font-weight: 700; }
QPushButton#tabSide:checked {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(199,51,32,0.92), stop:1 rgba(172,22,2,0.92));
    border-color: transparent; }
QPushButton#pill {
    background: rgba(0,0,0,0.45); border: 1px solid rgba(255,255,255,0.25); border-radius: 22px;
    padding: 4px 16px; font-size: 17px; font-weight: 700; }
QPushButton#pill:hover { border-color: #EFBC23; }
QPushButton#pill:disabled { border-color: rgba(255,255,255,0.12); }

QLineEdit {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(13,13,13,0.70), stop:1 rgba(0,0,0,0.67));
    border: 2px solid rgba(255,255,255,0.25); border-radius: 8px; min-height: 44px; padding: 0 14px;
    font-size: 16px; selection-background-color: #BF1802; }
QLineEdit:focus { border-color: #BF1802; }
QLineEdit#codeEdit { font-size: 26px; font-weight: 700; }
QComboBox {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(13,13,13,0.70), stop:1 rgba(0,0,0,0.67));
    border: 2px solid rgba(255,255,255,0.25); border-radius: 8px; min-height: 44px; padding: 0 14px; font-size: 16px; }
QComboBox:hover { border-color: rgba(255,255,255,0.55); }
QComboBox:focus { border-color: #BF1802; }
QComboBox::drop-down { border: none; width: 34px; }
QComboBox::down-arrow { image: url(:/icons/chevron.svg); width: 18px; height: 18px; }
QComboBox QAbstractItemView {
    background: #0B0B0C; border: 1px solid rgba(255,255,255,0.25); outline: none;
    selection-background-color: #BF1802; padding: 4px; }
QCheckBox { spacing: 12px; font-size: 15px; }
QCheckBox::indicator { width: 40px; height: 24px; image: url(:/icons/toggle_off.svg); }
QCheckBox::indicator:checked { image: url(:/icons/toggle_on.svg); }
QSpinBox { background: rgba(0,0,0,0.67); border: 2px solid rgba(255,255,255,0.25); border-radius: 8px; padding: 6px 10px; }
QSlider::groove:horizontal { height: 6px; background: rgba(255,255,255,0.18); border-radius: 3px; }
QSlider::sub-page:horizontal { background: #BF1802; border-radius: 3px; }
QSlider::handle:horizontal { background: #FFFFFF; width: 16px; margin: -6px 0; border-radius: 8px; }
QProgressBar { background: rgba(255,255,255,0.12); border: none; border-radius: 3px; max-height: 6px; color: transparent; }
QProgressBar::chunk { background: #BF1802; border-radius: 3px; }
QListView, QListWidget, QTreeView, QTableView, QTableWidget {
    background: transparent; border: none; outline: none; selection-background-color: rgba(191,24,2,0.65); }
QHeaderView::section { background: transparent; color: #ACACAC; border: none; padding: 6px; font-weight: 700; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 5px; min-height: 40px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: rgba(255,255,255,0.25); border-radius: 5px; min-width: 40px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)QSS");
}

// This fragment is appended after the base sheet, so each rule here replaces a base rule with the
// same selector. Buttons, line edits and combo boxes drop the base gradient and rounded border for
// a nine-slice border-image. The art is cut 20 pixels in from each edge and drawn into a 10 pixel
// border, with the middle stretched. Nav, tab, tabSide, pill and join buttons are not repeated
// here, so they keep their base look. A disabled cta falls back to the default button art.
QString skinStyleSheet()
{
    // QComboBox:on is the state while the combo box's popup is open. The 10 pixel image border
    // already takes room around the content, and the paddings here are smaller than the base ones.
    return QStringLiteral(R"QSS(
QPushButton#ghost, QPushButton#ghostSmall, QPushButton#iconBtn, QPushButton#pick {
    background: transparent; border-width: 10px; border-radius: 0;
    border-image: url(:/art/ui/btn_default.png) 20 20 20 20 stretch stretch; }
QPushButton#ghost:hover, QPushButton#ghostSmall:hover, QPushButton#iconBtn:hover, QPushButton#pick:hover {
    border-image: url(:/art/ui/btn_default_hover.png) 20 20 20 20 stretch stretch; }
QPushButton#ghost:pressed, QPushButton#ghostSmall:pressed, QPushButton#iconBtn:pressed, QPushButton#pick:pressed {
    border-image: url(:/art/ui/btn_default_click.png) 20 20 20 20 stretch stretch; }
QPushButton#ghost { padding: 0 16px; }
QPushButton#ghostSmall { padding: 0 6px; }
QPushButton#pick { padding: 0 4px; }
QPushButton#pick:checked { background: transparent; border-image: url(:/art/ui/btn_primary.png) 20 20 20 20 stretch stretch; }
QPushButton#cta {
    background: transparent; border-width: 10px; border-radius: 0; padding: 0 18px;
    border-image: url(:/art/ui/btn_primary.png) 20 20 20 20 stretch stretch; }
QPushButton#cta:hover { background: transparent; border-image: url(:/art/ui/btn_primary_hover.png) 20 20 20 20 stretch stretch; }
QPushButton#cta:pressed { background: transparent; border-image: url(:/art/ui/btn_primary_click.png) 20 20 20 20 stretch stretch; }
QPushButton#cta:disabled { background: transparent; border-image: url(:/art/ui/btn_default.png) 20 20 20 20 stretch stretch; }
QPushButton#update {
    background: transparent; border-width: 10px; border-radius: 0; padding: 0 8px;
    border-image: url(:/art/ui/btn_update.png) 20 20 20 20 stretch stretch; }
QPushButton#update:hover { background: transparent; border-image: url(:/art/ui/btn_update_hover.png) 20 20 20 20 stretch stretch; }
QPushButton#update:pressed { background: transparent; border-image: url(:/art/ui/btn_update_click.png) 20 20 20 20 stretch stretch; }
QLineEdit {
    background: transparent; border-width: 10px; border-radius: 0; padding: 0 6px;
    border-image: url(:/art/ui/input.png) 20 20 20 20 stretch stretch; }
QLineEdit:hover { border-image: url(:/art/ui/input_hover.png) 20 20 20 20 stretch stretch; }
QLineEdit:focus { border-image: url(:/art/ui/input_focus.png) 20 20 20 20 stretch stretch; }
QComboBox {
    background: transparent; border-width: 10px; border-radius: 0; padding: 0 6px;
    border-image: url(:/art/ui/field.png) 20 20 20 20 stretch stretch; }
QComboBox:hover { border-image: url(:/art/ui/field_hover.png) 20 20 20 20 stretch stretch; }
QComboBox:on { border-image: url(:/art/ui/field_click.png) 20 20 20 20 stretch stretch; }
QCheckBox::indicator { image: url(:/art/ui/toggle_off.png); }
QCheckBox::indicator:checked { image: url(:/art/ui/toggle_on.png); }
)QSS");
}

// This fragment changes only sizes, plus the colour of small labels. A plain QPushButton rule is
// less specific than any QPushButton#name rule. Its 17px therefore reaches only buttons whose
// named rules set no font size, such as iconBtn. The update button keeps its base 14px and pick
// keeps its base 15px. ghostSmall takes the 15px set further down.
QString consoleStyleSheet()
{
    // With the console interface, the cta and ghost minimum heights drop from the base 50 and 48
    // pixels to 42. These rules are equally specific and come later, so they win.
    return QStringLiteral(R"QSS(
QLabel#title, QLabel#h1 { font-size: 34px; }
QLabel#sub { font-size: 19px; }
QLabel#body { font-size: 18px; }
QLabel#status { font-size: 19px; }
QLabel#ddLabel { font-size: 15px; }
QLabel#muted { font-size: 17px; }
QLabel#small { font-size: 14px; color: #ACACAC; }
QLabel#err { font-size: 17px; }
QLabel#h3 { font-size: 22px; }
QLabel#gold { font-size: 18px; }
QLabel#sticker, QLabel#stickerBlue, QLabel#stickerGold { font-size: 15px; }
QPushButton#join { font-size: 18px; }
QPushButton#tab { font-size: 19px; }
QPushButton#cta { min-height: 42px; font-size: 18px; }
QPushButton#ghost { min-height: 42px; font-size: 18px; }
QPushButton#ghostSmall { font-size: 15px; }
QPushButton { font-size: 17px; }
QLineEdit, QComboBox { font-size: 18px; }
QCheckBox { font-size: 17px; }
)QSS");
}

// Builds the sheet in a fixed order: base, then skin, then console, each appended. Order matters
// where fragments share selectors. With both flags set, the console's 42 pixel heights and font
// sizes come after the skin rules and apply. The skin's border images still apply too, because the
// console fragment sets none. With neither flag, the result is the base template with its two
// families filled in.
QString applicationStyleSheet(const QString& body, const QString& display, bool withSkin, bool consoleUi)
{
    // Each call starts from a fresh copy of the template, so both placeholders are present to
    // replace.
    QString sheet = baseStyleSheetTemplate();
    // QString::replace substitutes every occurrence. The body family goes into the QWidget rule,
    // which matches every widget. The display family goes into two rules: the title and h1 labels,
    // and the code label. Both names are inserted between the template's quotes exactly as given.
    sheet.replace(QLatin1String("%BODY%"), body);
    sheet.replace(QLatin1String("%DISPLAY%"), display);
    // The two flags are independent, giving four possible sheets, and each fragment is added at
    // most once per call.
    if (withSkin)
        sheet += skinStyleSheet();
    if (consoleUi)
        sheet += consoleStyleSheet();
    // The result is only a string; applying it to the application or to a widget is up to the
    // caller.
    return sheet;
}

} // namespace kq
