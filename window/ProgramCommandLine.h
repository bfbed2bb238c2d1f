#pragma once

#include <QString>
#include <QStringList>

// The window program's command line: which address book to open, or a question (--help,
// --version) answered on the terminal before any window.
class ProgramCommandLine
{
public:
    enum class Action { Run, Help, Version };
    enum class Book { BesideProgram, Given, PerUser };

    // False when the line is wrong; error() then says why, in Italian.
    bool parse(const QStringList &arguments);

    Action action() const { return action_; }
    Book book() const { return book_; }
    // The file given with --db, made absolute.
    const QString &databasePath() const { return databasePath_; }
    const QString &error() const { return error_; }

    static QString helpText();
    static QString versionText();

private:
    bool fail(const QString &error);

    Action action_ = Action::Run;
    Book book_ = Book::BesideProgram;
    QString databasePath_;
    QString error_;
};
