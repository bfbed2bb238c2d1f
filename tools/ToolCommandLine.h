// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileImport.h"

#include <QString>
#include <QStringList>

// The command line of agenda-tool: one command, its file and its options.
class ToolCommandLine
{
public:
    enum class Command { Help, Version, Create, Check, Export, Import, Backup, Convert, Sync };
    using Format = FileImport::Format;

    // False when the line is wrong; error() then says why, in Italian.
    bool parse(const QStringList &arguments);

    Command command() const { return command_; }
    // The address book: --db, or Agenda.mdb beside the program as the window uses it.
    const QString &database() const { return database_; }
    Format format() const { return format_; }
    int vcardVersion() const { return vcardVersion_; }
    // The export's file, empty for standard output; the backup's copy.
    const QString &output() const { return output_; }
    // The folder to export one card per file into; empty for none.
    const QString &vdir() const { return vdir_; }
    // The file to import; "-" for standard input.
    const QString &input() const { return input_; }
    bool dryRun() const { return dryRun_; }
    // check mends the name keys another program left missing or stale.
    bool repair() const { return repair_; }
    // Where import writes, per contact, what went where; empty for none.
    const QString &report() const { return report_; }
    // sync: the server's address, the user and the file holding the password.
    const QString &url() const { return url_; }
    const QString &user() const { return user_; }
    const QString &passwordFile() const { return passwordFile_; }
    const QString &error() const { return error_; }

    static QString helpText();
    static QString versionText();

private:
    bool fail(const QString &error);

    Command command_ = Command::Help;
    QString database_;
    Format format_ = Format::VCard;
    int vcardVersion_ = 4;
    QString output_;
    QString input_;
    QString vdir_;
    bool dryRun_ = false;
    bool repair_ = false;
    QString report_;
    QString url_;
    QString user_;
    QString passwordFile_;
    QString error_;
};
