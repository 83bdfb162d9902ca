// SPDX-License-Identifier: MIT
// Two players side by side with "VS" between them (the lobby room's match card).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>

namespace kq {

class VsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VsPanel(QWidget* parent = nullptr);

    /// Player objects with "name", "char", "rank", "region", "ready", "tag", "hidden"; an empty
    /// object means nobody.
    void setPlayers(const QJsonObject& left, const QJsonObject& right);
    void setCaption(const QString& caption);
    void setYouVsOpponent(bool on);
    void setCompact(bool on);
    /// Fighter names by index (game data, owned by the play pages).
    void setFighterNames(std::function<QString(int)> names);

    const QJsonObject& left() const { return m_left; }
    const QJsonObject& right() const { return m_right; }
    /// The console layout's size factor: height / 330 within 0.55 .. 1.
    static qreal consoleScale(int height);
    /// What an empty or hidden side says instead of a player, or empty for a shown player.
    static QString placeholderText(const QJsonObject& player);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintSide(class QPainter& painter, const QRectF& rect, const QJsonObject& player, bool leftSide,
                   qreal scale);

    QJsonObject m_left;
    QJsonObject m_right;
    QString m_caption;
    bool m_youVsOpponent = false;
    bool m_compact = false;
    std::function<QString(int)> m_fighterNames;
};

} // namespace kq
