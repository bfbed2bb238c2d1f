// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QWidget;

// While one lives, the user's clicks, keys and drops on a window and its controls are dropped,
// as a modal window drops them: the window still paints, its timers run and the window manager
// is answered, and other windows (a progress window) take input as usual.
class UserInputHold : public QObject
{
public:
    explicit UserInputHold(QWidget *window);
    ~UserInputHold() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
};
