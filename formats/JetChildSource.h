// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactSource.h"
#include "JetFrames.h"

#include <QString>
#include <memory>

class QProcess;

// The rows of table Rubrica of a Jet or ACE file, read by a separate process, the reader
// (agenda-jet-reader, installed beside the program), under limits of time and memory. libmdb is
// a C library parsing a file made elsewhere: a crash, a hang or a runaway allocation there ends
// only the reader, and the file is reported as damaged. The rows come back as checked frames;
// the reader's own output to the terminal is discarded.
class JetChildSource : public ContactSource
{
public:
    // Starts the reader and waits for the number of rows. Throws FormatError when the file is
    // not a Jet/ACE database, cannot be read as an address book, or is damaged.
    explicit JetChildSource(const QString &path);
    ~JetChildSource() override;
    JetChildSource(const JetChildSource &) = delete;
    JetChildSource &operator=(const JetChildSource &) = delete;

    bool next(ContactRecord &record) override;
    qint64 progressDone() const override { return parser_.rowsRead(); }
    qint64 progressTotal() const override { return parser_.declaredRows(); }

    // True when the file starts with the header of a Jet or ACE database, whatever its name.
    static bool isJetFile(const QString &path);

    // The reader beside the running program, unless another was set (the tests set theirs).
    static QString readerProgram();
    static void setReaderProgram(const QString &path);
    // How long the reader may stay silent before it is taken for hung. Tests shorten it.
    static void setSilenceLimit(int milliseconds) { silenceMilliseconds_ = milliseconds; }

private:
    // Reads until the parser has a row or the end; every failure becomes FormatError.
    JetFrameParser::Event pull(ContactRecord &record);
    [[noreturn]] void damaged(const QString &detail);

    static int silenceMilliseconds_;

    QString path_;
    std::unique_ptr<QProcess> process_;
    JetFrameParser parser_;
};
