#pragma once

#include <QString>
#include <QtGlobal>

// One address book entry on its way between a file and table Rubrica, with the place it began
// in the file it came from, so the import report can point at it.
struct ContactRecord
{
    QString nome;
    QString indirizzo;
    QString telefono;
    QString email;

    qint64 number = 0; // 1 for the first record of the file
    qint64 line = 0;   // the line of the file it starts on
};
