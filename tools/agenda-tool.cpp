#include "../store/Database.h"
#include "../store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

int usage(QTextStream &out)
{
    out << "Uso: agenda-tool create [--db PERCORSO]\n"
           "  create   crea una nuova agenda vuota (tabella Rubrica, indice Nome);\n"
           "           rifiuta se il file esiste già.\n"
           "  --db     il file dell'agenda (predefinito: Agenda.mdb accanto al programma)\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString db =
        QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("Agenda.mdb");
    const qsizetype dbAt = args.indexOf(QStringLiteral("--db"));
    if (dbAt >= 0) {
        if (dbAt + 1 >= args.size())
            return usage(err);
        db = args.at(dbAt + 1);
        args.remove(dbAt, 2);
    }
    if (args.value(0) == QLatin1String("--help")) {
        usage(out);
        return 0;
    }
    if (args != QStringList{QStringLiteral("create")})
        return usage(err);
    try {
        Database::create(db);
    } catch (const StoreError &error) {
        err << "agenda-tool: " << db << ": " << error.Description() << '\n';
        return 2;
    }
    out << "Creata l'agenda vuota " << db << '\n';
    return 0;
}
