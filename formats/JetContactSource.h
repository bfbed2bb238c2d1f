// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactSource.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The rows of table Rubrica of a Jet (.mdb, Jet 3 and 4) or ACE (.accdb) database, read with
// libmdb in the order the file holds them. The file is opened read-only and never written.
// Fields Indirizzo, Telefono and e-Mail that the table lacks come over empty; a NULL field is
// read as empty.
class JetContactSource : public ContactSource
{
public:
    // Throws FormatError when the file is not a Jet/ACE database, is damaged, or holds no table
    // Rubrica with a field Nome.
    explicit JetContactSource(const QString &path);
    ~JetContactSource() override;
    JetContactSource(const JetContactSource &) = delete;
    JetContactSource &operator=(const JetContactSource &) = delete;

    // Throws FormatError when the file ends before the rows its table declares: a damaged file
    // must not pass for a shorter address book.
    bool next(ContactRecord &record) override;
    qint64 progressDone() const override { return rowsRead_; }
    qint64 progressTotal() const override { return rowCount_; }

    // The number of rows the table declares.
    qint64 rowCount() const { return rowCount_; }

    // True when the file starts with the header of a Jet or ACE database, whatever its name.
    static bool isJetFile(const QString &path);

private:
    // The libmdb handles, whose types libmdb gives no names to declare ahead.
    struct Reader;

    QString fieldText(int field);
    // The stored bytes of a long text (memo) field, checked against the length it declares;
    // value is the field in the row.
    QByteArray memoBytes(const char *value, size_t length);
    // Text as the file stores it, checked to be valid.
    QString decodedText(const QByteArray &stored);
    [[noreturn]] void damaged(const QString &detail) const;

    std::unique_ptr<Reader> reader_;
    qint64 rowCount_ = 0;
    qint64 rowsRead_ = 0;
};
