// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// A fresh address book in a temporary folder, filled with records, read back from the file.
class TempAgenda
{
public:
    // Records as {Nome, Indirizzo, Telefono, e-Mail}; shorter lists leave the rest empty.
    explicit TempAgenda(const QList<QStringList> &records = {});

    QString folder() const { return dir_.path(); }
    QString path() const;
    // Runs SQL on its own connection, as another copy of the program would.
    void exec(const QString &sql) const;
    void add(const QStringList &record) const;
    // Every row as the file holds it, in the order added.
    QList<QStringList> rows() const;
    QByteArray bytes() const;

private:
    QTemporaryDir dir_;
};
