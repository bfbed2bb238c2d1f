#pragma once

#include <QtGlobal>

class ContactWriter;
class Database;

// Writes every row of table Rubrica in the walk order of the address book (the folded name, ties
// in the order added), streaming from one query, never the whole table in memory.
class ExportJob
{
public:
    ExportJob(Database &db, ContactWriter &writer);

    // The number of records written. Throws StoreError or FormatError.
    qint64 run();

private:
    Database &db_;
    ContactWriter &writer_;
};
