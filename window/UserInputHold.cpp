// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserInputHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

UserInputHold::UserInputHold(QWidget *window) : window_(window)
{
    // Filtering on the application sees every object's events before they are delivered, so the
    // window's child controls are held as well, not only the window itself.
    QCoreApplication::instance()->installEventFilter(this);
}

UserInputHold::~UserInputHold()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool UserInputHold::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Returning true swallows the event; only widgets whose top-level window is the held one
        // match, so input to other windows, or to objects that are not widgets, still passes.
        const auto *widget = qobject_cast<const QWidget *>(watched);
        return widget && widget->window() == window_;
    }
    default:
        return false;
    }
}
