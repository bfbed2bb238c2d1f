// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/BackgroundJob.h"
#include "../store/DataControl.h"
#include "../store/ValidateHandler.h"

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

class BoundTextBox;
class BusyBookNotice;
class ClickableLabel;
class Dialogs;
class NavigatorBar;
class ProgressWindow;
class QLabel;
class QPushButton;
class StoreError;
class UserInputHold;

// The program's one window: the record shown in four bound boxes, the navigator bar, the
// command buttons and the About label. Each control's event has one handler named after it;
// the record commands' handlers live with the commands.
class Form1 : public QWidget, private ValidateHandler, private BackgroundJob::Listener
{
    Q_OBJECT
public:
    Form1(Dialogs &dialogs, const QString &programFolder, QWidget *parent = nullptr);
    ~Form1() override;

    // Runs Form_Load, then the store opens by itself. False when the address book cannot be
    // opened; the user has been told why and the file is untouched.
    bool load();
    // A book chosen on the command line, opened instead of the one beside the program.
    void setBookPath(const QString &path) { bookPath_ = path; }
    // After load: offers to import the contacts of a file the program was asked to open, then
    // shows them. intoBook names the book in the question ("nell'agenda personale").
    void offerContacts(const QString &file, const QString &intoBook);

    // The window caption, title of the record commands' boxes.
    QString Caption() const { return windowTitle(); }

signals:
    // An error no handler traps ends the program with this exit code.
    void programEnded(int exitCode);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    QString perUserBookHint(const StoreError &error) const;
    void connectHandlers();

    // Start-up, exit and About.
    void Form_Load();
    void Command7_Click();
    void Label6_Click();

    // Record commands.
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Data1_Validate(short &Action, short &Save);

    void Validate(short &Action, short &Save) override { Data1_Validate(Action, Save); }
    void SaveFailed(const StoreError &error, ValidateAction action) override;
    bool KeepDeletedRecord() override;
    bool KeepOwnValues(const QList<FieldMerge::Conflict> &conflicts) override;

    // A book brought up to date on a worker as it opens or reloads: the progress window, and
    // the window's own controls out of the user's reach until it is done.
    void jobStarted() override;
    void jobEnded() override;
    // Why the book's names are not in the usual order, told once for each reason that comes.
    void tellLayoutNotice();

    // Runs one event's handler. An error that it does not trap is reported as a run-time error
    // and ends the program.
    void run(const std::function<void()> &handler);
    void trapErrorsOf(const std::function<void()> &handler);
    void endWithRunTimeError(const StoreError &error);
    // The Italian reason a box gives for an error; SQLite's own words go to the terminal.
    QString reasonOf(const StoreError &error) const;

    Dialogs &dialogs_;
    const QString programFolder_;
    QString bookPath_;
    DataControl Data1;
    bool ended_ = false;
    // A handler is running; a close asked meanwhile (while it waits for a busy book) comes
    // after it.
    int running_ = 0;
    bool closeAfterRun_ = false;
    std::unique_ptr<BusyBookNotice> busyNotice_;
    std::unique_ptr<ProgressWindow> upgradeProgress_;
    std::unique_ptr<UserInputHold> inputHold_;
    QString toldLayoutNotice_;
    // The captions as they were when the store last raised Validate, for the one request that
    // raised it: a save refused there puts that look back.
    std::pair<QString, QString> captionsBeforeValidate_;
    QPixmap background_;

    NavigatorBar *navigator_ = nullptr;
    QLabel *Picture1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    ClickableLabel *Label6 = nullptr;
    BoundTextBox *Text1 = nullptr;
    BoundTextBox *Text2 = nullptr;
    BoundTextBox *Text3 = nullptr;
    BoundTextBox *Text4 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;
};
