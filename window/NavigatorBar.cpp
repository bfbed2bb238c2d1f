// SPDX-License-Identifier: GPL-3.0-or-later
#include "NavigatorBar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// One arrow button of the bar, drawn as a bevelled push button with one or two triangles.
class ArrowButton : public QAbstractButton
{
public:
    ArrowButton(NavigatorBar::Move move, QWidget *parent) : QAbstractButton(parent), move_(move)
    {
        // Clicking an arrow leaves keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        option.initFrom(this);
        // A pressed button is drawn sunken, otherwise raised.
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        painter.drawControl(QStyle::CE_PushButtonBevel, option);

        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::ButtonText));
        // First and Previous point left; First and Last also draw the end bar.
        const bool towardsStart =
            move_ == NavigatorBar::Move::First || move_ == NavigatorBar::Move::Previous;
        const bool toEnd = move_ == NavigatorBar::Move::First || move_ == NavigatorBar::Move::Last;
        // While pressed, the glyph moves one pixel down and right to follow the sunken bevel.
        const QPointF centre = QRectF(rect()).center() + (isDown() ? QPointF(1, 1) : QPointF());
        const qreal half = 4.0;
        const qreal direction = towardsStart ? -1.0 : 1.0;
        QPainterPath arrow;
        // With half 4, Next has its tip at centre+3 and its base at centre-3; Last moves the tip
        // to centre+2 (base centre-4) to leave room for the bar at centre+3 to centre+5. First
        // mirrors this, with the bar from centre-5 to centre-3, beyond the tip.
        const qreal tipX = centre.x() + direction * half * (toEnd ? 0.5 : 0.75);
        const qreal baseX = tipX - direction * half * 1.5;
        arrow.moveTo(tipX, centre.y());
        arrow.lineTo(baseX, centre.y() - half);
        arrow.lineTo(baseX, centre.y() + half);
        arrow.closeSubpath();
        painter.drawPath(arrow);
        if (toEnd) {
            // The bar that says "to the end of the table".
            const qreal barX = tipX + direction * 1.0;
            painter.drawRect(
                QRectF(towardsStart ? barX - 2.0 : barX, centre.y() - half, 2.0, 2.0 * half));
        }
    }

private:
    NavigatorBar::Move move_;
};

struct ButtonText
{
    const char *objectName;
    const char *toolTip;
};

// Indexed by the Move value, so the rows must stay in the enum's order: First, Previous, Next,
// Last.
constexpr ButtonText Texts[4] = {
    {"Data1First", "Primo record"},
    {"Data1Previous", "Record precedente"},
    {"Data1Next", "Record successivo"},
    {"Data1Last", "Ultimo record"},
};

} // namespace

NavigatorBar::NavigatorBar(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setAccessibleName(caption);
    for (int i = 0; i < 4; ++i) {
        // Relies on Move's values being 0 to 3 in declaration order.
        const auto move = static_cast<Move>(i);
        auto *button = new ArrowButton(move, this);
        button->setObjectName(QLatin1String(Texts[i].objectName));
        button->setToolTip(QString::fromUtf8(Texts[i].toolTip));
        button->setAccessibleName(QString::fromUtf8(Texts[i].toolTip));
        connect(button, &QAbstractButton::clicked, this,
                [this, move] { emit moveRequested(move); });
        buttons_[i] = button;
    }
    // Kept apart from the label, whose text a notice may replace.
    captionText_ = caption;
    caption_ = new QLabel(caption, this);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setFocusPolicy(Qt::NoFocus);
}

void NavigatorBar::setNotice(const QString &notice)
{
    notice_ = notice;
    showCaptionOrNotice();
}

void NavigatorBar::showCaptionOrNotice()
{
    // An empty notice puts the caption back and drops the tooltip.
    if (notice_.isEmpty()) {
        caption_->setText(captionText_);
        caption_->setToolTip({});
        return;
    }
    // The notice is elided to the label's current width less 4 pixels, and the whole notice goes
    // into the tooltip; the width changes on resize, which is why resizeEvent calls this again.
    caption_->setText(
        caption_->fontMetrics().elidedText(notice_, Qt::ElideRight, caption_->width() - 4));
    caption_->setToolTip(notice_);
}

QAbstractButton *NavigatorBar::button(Move move) const
{
    // Move indexes the array directly, with no range check.
    return buttons_[static_cast<int>(move)];
}

void NavigatorBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Square buttons, two at each end, the caption in the space between.
    const int side = height();
    // With height 20 and width 200, the buttons start at x 0, 20, 160 and 180, and the caption
    // spans 40 to 160.
    buttons_[0]->setGeometry(0, 0, side, side);
    buttons_[1]->setGeometry(side, 0, side, side);
    buttons_[2]->setGeometry(width() - 2 * side, 0, side, side);
    buttons_[3]->setGeometry(width() - side, 0, side, side);
    caption_->setGeometry(2 * side, 0, width() - 4 * side, side);
    // The caption's width has just changed, so a notice is elided again.
    showCaptionOrNotice();
}
