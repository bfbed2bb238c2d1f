// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressWindow.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {

// Shown after this much time, so a quick job never flashes a window.
constexpr int MomentMilliseconds = 500;
// QProgressDialog counts in int; large counts are scaled to this.
constexpr int Steps = 1000;

} // namespace

ProgressWindow::ProgressWindow(QString label, QWidget *parent)
    : label_(std::move(label)), parent_(parent)
{
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::update(qint64 done, qint64 total)
{
    if (!dialog_) {
        dialog_ = std::make_unique<QProgressDialog>(label_, QString(), 0, Steps, parent_);
        dialog_->setWindowTitle(QCoreApplication::applicationName());
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(MomentMilliseconds);
        dialog_->setAutoClose(false);
        dialog_->setValue(0);
    }
    dialog_->setValue(total > 0 ? int(done * Steps / total) : 0);
}
