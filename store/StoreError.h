// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <exception>
#include <string>

struct sqlite3;

// The one error type of the program: a number and an Italian description. The numbers are the
// well-known ones of the original database engine, so the window can test for them.
class StoreError : public std::exception
{
public:
    enum Number : int {
        MethodNotApplicable = 444, // Refresh refused in the present state
        Reserved = 3000,           // any other database failure
        NotAnIndex = 3800,         // Index set to a name that is no index of the table
        NoCurrentIndex = 3019,     // Seek before Index was set
        NoCurrentRecord = 3021,    //
        FileNotFound = 3024,       //
        DiskFull = 3026,           //
        ReadOnly = 3027,           // the file or its folder cannot be written
        CannotOpen = 3051,         // the file exists but cannot be opened
        RequiredName = 3058,       // a record with an empty Nome
        DuplicateValue = 3022,     // a UNIQUE rule of the book refuses a repeated value
        RequiredValue = 3314,      // a NOT NULL rule of the book refuses a field left empty
        RuleBroken = 3317,         // a CHECK rule (or a trigger) of the book refuses the record
        TableNotFound = 3078,      //
        DiskError = 3043,          //
        RecordDeleted = 3167,      // another copy deleted the record meanwhile
        WriteConflict = 3197,      // another copy changed the record meanwhile
        ActionCancelled = 3426,    // a request not carried out: the kept record could not be saved
        NotSupported = 3251,       // a Seek comparison other than "="
        Locked = 3260,             // another copy holds the file too long
        FieldNotFound = 3265,      //
        UnrecognizedFormat = 3343, // not an SQLite database, or a damaged one
    };

    StoreError(int number, QString description, QString technicalDetail = {});

    // An error with the standard Italian description of its number.
    static StoreError fromNumber(int number, const QString &detail = {});
    // The error that matches an SQLite result code, described in Italian by what the user meets
    // (a read-only, busy, full, failing or damaged file, a rule of the book); SQLite's own
    // English message is kept apart, for the terminal. A lock met while only reading is told
    // apart from one met while writing, and names who holds it where that can be told.
    static StoreError fromSqlite(int resultCode, sqlite3 *db, bool reading = false);

    int Number() const noexcept { return number_; }
    // A refusal the user can do something about (a busy, read-only or full file, a record
    // changed elsewhere): reported, and the program goes on.
    bool isForeseen() const noexcept;
    // Italian only: what a box shows.
    const QString &Description() const noexcept { return description_; }
    // SQLite's own words, for the terminal; empty when the error is not SQLite's.
    const QString &technicalDetail() const noexcept { return technical_; }
    // The description followed by SQLite's words, for a terminal.
    QString forTerminal() const;
    const char *what() const noexcept override { return what_.c_str(); }

private:
    int number_;
    QString description_;
    QString technical_;
    std::string what_;
};
