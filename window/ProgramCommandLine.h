// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The window program's command line: which address book to open, a file of contacts to bring
// into it, or a question (--help, --version) answered on the terminal. It is read from argv
// before Qt starts, so that nothing on it needs a screen to be answered.
class ProgramCommandLine
{
public:
    enum class Action { Run, Help, Version };
    enum class Book { BesideProgram, Given, PerUser };

    // False when the line is wrong; error() then says why, in Italian. Qt's own options
    // (-platform, -style...) are passed over: Qt takes them when it starts.
    bool parse(const QStringList &arguments);

    Action action() const { return action_; }
    Book book() const { return book_; }
    // The file given with --db, made absolute.
    const QString &databasePath() const { return databasePath_; }
    // A file of contacts to import into the book before the window opens (what a file manager
    // passes when the user opens a .vcf with the program); empty for none.
    const QString &contactsPath() const { return contactsPath_; }
    // The Qt platform the line chooses (-platform NAME); empty when it chooses none.
    const QString &platform() const { return platform_; }
    // The X display the line names (-display NAME); empty when it names none.
    const QString &display() const { return display_; }
    const QString &error() const { return error_; }

    static QString helpText();
    static QString versionText();
    // argv as the parser takes it.
    static QStringList fromArgv(int argc, char *argv[]);

private:
    bool fail(const QString &error);

    Action action_ = Action::Run;
    Book book_ = Book::BesideProgram;
    QString databasePath_;
    QString contactsPath_;
    QString platform_;
    QString display_;
    QString error_;
};
