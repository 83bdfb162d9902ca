// SPDX-License-Identifier: MIT
// The fighter chooser: a combo box drawn with the player's rank badge and MMR before the name.
#pragma once

#include <QComboBox>
#include <QPixmap>

namespace kq {

class CharCombo : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void setShowRank(bool on);
    void setRankBadge(const QPixmap& badge);
    void setMmr(int mmr);
    bool showRank() const { return m_showRank; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showRank = false;
    QPixmap m_badge;
    int m_mmr = 0;
};

} // namespace kq
