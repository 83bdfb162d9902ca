// SPDX-License-Identifier: MIT
// The window frame: top bar, the page stack and the footer.
#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;

namespace kq {

class MainFrame : public QWidget
{
    Q_OBJECT
public:
    explicit MainFrame(bool consoleUi, QWidget* parent = nullptr);

    QWidget* topBar() const { return m_topBar; }
    QStackedWidget* pages() const { return m_pages; }
    QLabel* statusLabel() const { return m_status; }

private:
    QWidget* m_topBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace kq
