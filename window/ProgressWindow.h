// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

// A progress window for long work the user waits for: it appears only once the work has taken
// more than a moment, and has nothing to cancel, since the work is all or nothing.
class ProgressWindow
{
public:
    ProgressWindow(QString label, QWidget *parent = nullptr);
    ~ProgressWindow();

    void update(qint64 done, qint64 total);

private:
    QString label_;
    QWidget *parent_;
    std::unique_ptr<QProgressDialog> dialog_;
};
