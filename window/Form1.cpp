// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form1.h"

#include "../commands/Captions.h"
#include "../store/StoreError.h"
#include "../store/TableRecordset.h"
#include "BoundTextBox.h"
#include "BusyBookNotice.h"
#include "ClickableLabel.h"
#include "Dialogs.h"
#include "JetConversionOffer.h"
#include "NavigatorBar.h"
#include "ProgressWindow.h"
#include "UserInputHold.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>

Form1::Form1(Dialogs &dialogs, const QString &programFolder, QWidget *parent)
    : QWidget(parent), dialogs_(dialogs), programFolder_(programFolder)
{
    setObjectName(QStringLiteral("Form1"));
    createControls();
    connectHandlers();
    Data1.setValidateHandler(this);
    for (BoundTextBox *box : {Text1, Text2, Text3, Text4})
        Data1.bind(box);
    busyNotice_ = std::make_unique<BusyBookNotice>(navigator_);
    LockWait::setListener(busyNotice_.get());
    // Every upgrade of the book, as it opens or on a reload, runs on a worker with its progress
    // shown, so the window keeps painting and answering however large the book.
    Data1.setProgressHandler([this](qint64 done, qint64 total) {
        if (upgradeProgress_)
            upgradeProgress_->update(done, total);
    });
    BackgroundJob::setListener(this);
}

Form1::~Form1()
{
    if (LockWait::listener() == busyNotice_.get())
        LockWait::setListener(nullptr);
    if (BackgroundJob::listener() == this)
        BackgroundJob::setListener(nullptr);
}

void Form1::jobStarted()
{
    // Clicks and keys meanwhile would act on the record set being replaced: they are dropped,
    // as the progress window drops them once it shows.
    inputHold_ = std::make_unique<UserInputHold>(this);
    upgradeProgress_ = std::make_unique<ProgressWindow>(
        QStringLiteral("Aggiornamento dell'agenda in corso..."), this);
}

void Form1::jobEnded()
{
    upgradeProgress_.reset();
    inputHold_.reset();
}

void Form1::tellLayoutNotice()
{
    if (Data1.layoutNotice() == toldLayoutNotice_)
        return;
    toldLayoutNotice_ = Data1.layoutNotice();
    if (!toldLayoutNotice_.isEmpty())
        dialogs_.MsgBox(toldLayoutNotice_, Dialogs::Information);
}

// An installed program has no book beside it: the user's own book is the one to open.
QString Form1::perUserBookHint(const StoreError &error) const
{
    if (!bookPath_.isEmpty() || error.Number() != StoreError::FileNotFound)
        return {};
    return QStringLiteral("\n\nPer aprire la propria agenda personale (creata vuota al primo "
                          "avvio): la voce \"QuindoloAgenda\" del menu delle applicazioni, "
                          "oppure dal terminale QuindoloAgenda1_0 --agenda-personale");
}

bool Form1::load()
{
    run([this] { Form_Load(); });
    if (ended_)
        return false;
    if (!JetConversionOffer(dialogs_, this).run(Data1.DatabaseName()))
        return false;
    try {
        // A book of an earlier layout is brought up to date as it opens.
        Data1.open();
    } catch (const StoreError &error) {
        const QString text = QStringLiteral("Impossibile aprire l'agenda \"%1\".\n\n%2 (errore %3)")
                                 .arg(Data1.DatabaseName(), reasonOf(error))
                                 .arg(error.Number()) +
                             perUserBookHint(error);
        // Told on the terminal too, for a start from a shell or a script.
        std::fprintf(stderr, "QuindoloAgenda1_0: %s\n", qUtf8Printable(text));
        dialogs_.MsgBox(text, Dialogs::Critical);
        return false;
    }
    tellLayoutNotice();
    return true;
}

void Form1::connectHandlers()
{
    const std::pair<QPushButton *, void (Form1::*)()> clicks[] = {
        {Command1, &Form1::Command1_Click}, {Command2, &Form1::Command2_Click},
        {Command3, &Form1::Command3_Click}, {Command4, &Form1::Command4_Click},
        {Command5, &Form1::Command5_Click}, {Command6, &Form1::Command6_Click},
        {Command7, &Form1::Command7_Click},
    };
    for (const auto &[button, handler] : clicks)
        connect(button, &QPushButton::clicked, this,
                [this, handler] { run([=, this] { (this->*handler)(); }); });
    connect(Label6, &ClickableLabel::clicked, this, [this] { run([this] { Label6_Click(); }); });
    connect(navigator_, &NavigatorBar::moveRequested, this, [this](NavigatorBar::Move move) {
        run([this, move] {
            TableRecordset &recordset = Data1.Recordset();
            switch (move) {
            case NavigatorBar::Move::First:
                recordset.MoveFirst();
                break;
            case NavigatorBar::Move::Previous:
                recordset.MovePrevious();
                break;
            case NavigatorBar::Move::Next:
                recordset.MoveNext();
                break;
            case NavigatorBar::Move::Last:
                recordset.MoveLast();
                break;
            }
        });
    });
}

void Form1::run(const std::function<void()> &handler)
{
    if (ended_)
        return;
    ++running_;
    const auto after = qScopeGuard([this] {
        if (--running_ == 0 && std::exchange(closeAfterRun_, false))
            QTimer::singleShot(0, this, &QWidget::close);
    });
    trapErrorsOf(handler);
    // A reload that could not bring the book up to date (another program took its keys away
    // and the file cannot be changed now) says why, as the start does.
    if (running_ == 1 && !ended_)
        tellLayoutNotice();
}

void Form1::trapErrorsOf(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const StoreError &error) {
        // A request the store did not carry out has been explained already; a busy, read-only
        // or full file is reported and the program goes on; only the unforeseen ends it.
        if (error.Number() == StoreError::ActionCancelled)
            return;
        if (error.isForeseen())
            dialogs_.MsgBox(QStringLiteral("Operazione non eseguita.\n\n") + reasonOf(error),
                            Dialogs::Critical);
        else
            endWithRunTimeError(error);
    } catch (const std::bad_alloc &) {
        endWithRunTimeError(StoreError(7, QStringLiteral("Memoria insufficiente.")));
    } catch (const std::exception &error) {
        // The library's own words are for the terminal, not for the box.
        endWithRunTimeError(StoreError(StoreError::Reserved,
                                       QStringLiteral("Errore interno del programma."),
                                       QString::fromLocal8Bit(error.what())));
    }
}

QString Form1::reasonOf(const StoreError &error) const
{
    // SQLite's own words (English) go to the terminal only; the box says it in Italian.
    if (!error.technicalDetail().isEmpty())
        std::fprintf(stderr, "QuindoloAgenda1_0: %s\n", qUtf8Printable(error.forTerminal()));
    return error.Description();
}

void Form1::endWithRunTimeError(const StoreError &error)
{
    dialogs_.MsgBox(
        QStringLiteral("Errore di run-time '%1':\n\n%2").arg(error.Number()).arg(reasonOf(error)),
        Dialogs::Critical);
    // The program ends here: no Validate, no save, as when the run-time stops it.
    ended_ = true;
    hide();
    emit programEnded(1);
}

void Form1::paintEvent(QPaintEvent *)
{
    // The picture at its natural size from the top-left corner; the colour only shows where
    // the client area would reach beyond it.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 255));
    painter.drawPixmap(0, 0, background_);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // While a request waits for a busy book or for the book's upgrade, the window closes once
    // it is over.
    if (running_ > 0 && (busyNotice_->inStep() || inputHold_)) {
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    if (ended_ || !Data1.isOpen()) {
        event->accept();
        return;
    }
    bool closed = false;
    run([this, &closed] { closed = Data1.close(); });
    // A close whose kept typing could not be saved does not happen.
    if (closed || ended_)
        event->accept();
    else
        event->ignore();
}
