// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;

// The record navigator bar: first, previous, next and last buttons with the caption between
// them. It takes no keyboard focus; its buttons only report clicks.
class NavigatorBar : public QWidget
{
    Q_OBJECT
public:
    enum class Move { First, Previous, Next, Last };

    explicit NavigatorBar(const QString &caption, QWidget *parent);

    QString caption() const { return captionText_; }
    // A passing word shown in the caption's place (the book is busy); empty puts the caption back.
    void setNotice(const QString &notice);
    QString notice() const { return notice_; }
    QAbstractButton *button(Move move) const;

signals:
    void moveRequested(NavigatorBar::Move move);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QAbstractButton *buttons_[4];
    void showCaptionOrNotice();

    QLabel *caption_;
    QString captionText_;
    QString notice_;
};
