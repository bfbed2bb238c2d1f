#include "../store/StoreError.h"
#include "Form1.h"
#include "ProgramCommandLine.h"
#include "QtDialogs.h"
#include "QtTranslations.h"
#include "UserBook.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <cstdio>

namespace {

// --help and --version need no screen: they are answered before Qt looks for one.
bool answeredOnTheTerminal(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    ProgramCommandLine line;
    line.parse(arguments);
    if (line.action() == ProgramCommandLine::Action::Help)
        std::fputs(qUtf8Printable(ProgramCommandLine::helpText()), stdout);
    else if (line.action() == ProgramCommandLine::Action::Version)
        std::fputs(qUtf8Printable(ProgramCommandLine::versionText()), stdout);
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (answeredOnTheTerminal(argc, argv))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setDesktopFileName(QStringLiteral("example.quindolo.QuindoloAgenda"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QtTranslations::install(app);

    // Qt has taken its own options (-platform, -style...) out of the line by now.
    ProgramCommandLine line;
    if (!line.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "QuindoloAgenda1_0: %s\nPer l'aiuto: QuindoloAgenda1_0 --help\n",
                     qUtf8Printable(line.error()));
        return 2;
    }

    QtDialogs dialogs;
    Form1 form(dialogs, QCoreApplication::applicationDirPath());
    dialogs.setParentWindow(&form);
    if (line.book() == ProgramCommandLine::Book::Given)
        form.setBookPath(line.databasePath());
    if (line.book() == ProgramCommandLine::Book::PerUser) {
        try {
            form.setBookPath(UserBook::prepare());
        } catch (const StoreError &error) {
            const QString text =
                QStringLiteral("Impossibile creare l'agenda personale \"%1\".\n\n%2")
                    .arg(UserBook::path(), error.Description());
            std::fprintf(stderr, "QuindoloAgenda1_0: %s\n", qUtf8Printable(text));
            dialogs.MsgBox(text, Dialogs::Critical);
            return 2;
        }
    }
    QObject::connect(&form, &Form1::programEnded, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    if (!form.load())
        return 2;

    form.show();
    // Centred on the screen, frame included.
    if (const QScreen *screen = form.screen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    return app.exec();
}
