// SPDX-License-Identifier: GPL-3.0-or-later
// A second program for the robustness tests: saves records through the store in a loop and
// reports each save on standard output only after the store has returned from it.
//   agenda-saver PATH PREFIX COUNT [edit]
// COUNT 0 saves until killed; with "edit" every new record is also opened, changed and saved.
//   agenda-saver PATH change NAME PHONE     another copy changes one record's phone
//   agenda-saver PATH set NAME FIELD TEXT [FIELD TEXT]...   another copy changes fields of one
//   agenda-saver PATH delete NAME           another copy deletes one record
//   agenda-saver PATH hold                  holds the write lock, says "held", lets go at the end
//                                           of its standard input
#include "../store/Database.h"
#include "../store/PlainRecordView.h"
#include "../store/StoreError.h"
#include "../store/TableRecordset.h"

#include <QCoreApplication>
#include <cstdio>
#include <sqlite3.h>

namespace {

int changeOne(const QStringList &args)
{
    PlainRecordView view(args[1]);
    try {
        view.data.open();
        TableRecordset &recordset = view.data.Recordset();
        recordset.setIndex(QStringLiteral("Nome"));
        recordset.Seek(QStringLiteral("="), args[3]);
        if (recordset.NoMatch())
            return 4;
        if (args[2] == QLatin1String("delete")) {
            recordset.Delete();
        } else if (args[2] == QLatin1String("set")) {
            recordset.Edit();
            for (int i = 4; i + 1 < args.size(); i += 2) {
                for (PlainBoundField *field : view.fields()) {
                    if (field->DataField() == args[i])
                        field->type(args[i + 1]);
                }
            }
            recordset.Update();
        } else {
            recordset.Edit();
            view.telefono.type(args.value(4));
            recordset.Update();
        }
    } catch (const StoreError &error) {
        std::printf("error %d: %s\n", error.Number(), qPrintable(error.Description()));
        return 3;
    }
    return 0;
}

int holdLock(const QString &path)
{
    try {
        Database db(path);
        if (sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return 3;
        std::printf("held\n");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    } catch (const StoreError &error) {
        std::printf("error %d: %s\n", error.Number(), qPrintable(error.Description()));
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[2] == QLatin1String("hold"))
        return holdLock(args[1]);
    if (args.size() < 4)
        return 2;
    if (args[2] == QLatin1String("change") || args[2] == QLatin1String("set") ||
        args[2] == QLatin1String("delete"))
        return changeOne(args);
    const QString prefix = args[2];
    const int count = args[3].toInt();
    const bool edit = args.value(4) == QLatin1String("edit");

    PlainRecordView view(args[1]);
    DataControl &data = view.data;
    QString name;
    try {
        data.open();
        for (int i = 0; count == 0 || i < count; ++i) {
            name = prefix + QString::number(i);
            data.Recordset().AddNew();
            view.nome.type(name);
            view.indirizzo.type(QStringLiteral("Via dei Test %1").arg(i));
            data.Recordset().Update();
            std::printf("saved %s\n", qPrintable(name));
            std::fflush(stdout);
            if (edit) {
                data.Recordset().Edit();
                view.telefono.type(QStringLiteral("modificato"));
                data.Recordset().Update();
                std::printf("edited %s\n", qPrintable(name));
                std::fflush(stdout);
            }
        }
    } catch (const StoreError &error) {
        std::printf("error %d %s: %s\n", error.Number(), qPrintable(name),
                    qPrintable(error.Description()));
        return 3;
    }
    return 0;
}
