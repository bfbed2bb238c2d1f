// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/NameSuggestions.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractItemView;
class QCompleter;
class QInputDialog;
class QLineEdit;
class QStandardItemModel;
class QWidget;

// The input box with its list of names, made once and shown again at each request: a new
// window at every Trova left a few kilobytes behind in the window system's client each time,
// however short its life.
class FindBox : public QObject
{
public:
    explicit FindBox(QWidget *owner);
    ~FindBox() override;

    QWidget *owner() const { return owner_; }
    // The text as typed, or the empty text on Annulla; names are offered while the user types
    // when suggestions are given.
    QString ask(const QString &prompt, const QString &title, NameSuggestions *suggestions);

private:
    void typed(const QString &text);
    void searchFurther();
    void show(const QList<NameSuggestions::Suggestion> &names);

    QWidget *owner_;
    QPointer<QInputDialog> dialog_;
    QLineEdit *edit_ = nullptr;
    QStandardItemModel *model_ = nullptr;
    QCompleter *completer_ = nullptr;
    QAbstractItemView *popup_ = nullptr;
    // The pass through the names inside the book goes on a stretch at a time between key
    // presses, so typing never waits for it.
    QTimer further_;
    NameSuggestions *suggestions_ = nullptr;
};
