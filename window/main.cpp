// SPDX-License-Identifier: GPL-3.0-or-later
#include "../store/StoreError.h"
#include "Form1.h"
#include "ProgramCommandLine.h"
#include "ProgramLook.h"
#include "QtDialogs.h"
#include "QtTranslations.h"
#include "UserBook.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <cstdio>

namespace {

// Qt's desktop platforms need a display: without one QApplication aborts with a core dump.
// Said plainly instead. The platform is the one the line or QT_QPA_PLATFORM chooses (a list
// is tried in order), else the desktop's own; any other platform (offscreen, vnc...) is let be.
bool noDisplay(const ProgramCommandLine &line)
{
    QString chosen = line.platform();
    if (chosen.isEmpty())
        chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QStringList platforms =
        chosen.isEmpty() ? QStringList{QStringLiteral("xcb"), QStringLiteral("wayland")}
                         : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &platform : platforms) {
        const QString name = platform.section(QLatin1Char(':'), 0, 0);
        if (name == QLatin1String("xcb")) {
            if (!qEnvironmentVariableIsEmpty("DISPLAY") || !line.display().isEmpty())
                return false;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            // A Wayland session's compositor is found without the variable too.
            if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The line is read before Qt starts: a question or a mistake is answered on the terminal,
    // with or without a screen.
    ProgramCommandLine line;
    if (!line.parse(ProgramCommandLine::fromArgv(argc, argv))) {
        std::fprintf(stderr, "QuindoloAgenda1_0: %s\nPer l'aiuto: QuindoloAgenda1_0 --help\n",
                     qUtf8Printable(line.error()));
        return 2;
    }
    if (line.action() == ProgramCommandLine::Action::Help) {
        std::fputs(qUtf8Printable(ProgramCommandLine::helpText()), stdout);
        return 0;
    }
    if (line.action() == ProgramCommandLine::Action::Version) {
        std::fputs(qUtf8Printable(ProgramCommandLine::versionText()), stdout);
        return 0;
    }
    if (noDisplay(line)) {
        std::fputs("QuindoloAgenda1_0: nessuno schermo disponibile (DISPLAY e WAYLAND_DISPLAY "
                   "non sono impostate): la finestra va aperta da una sessione grafica.\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setDesktopFileName(QStringLiteral("example.quindolo.QuindoloAgenda"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QtTranslations::install(app);
    ProgramLook::apply();

    QtDialogs dialogs;
    Form1 form(dialogs, QCoreApplication::applicationDirPath());
    dialogs.setParentWindow(&form);
    QString intoBook = QStringLiteral("nell'agenda accanto al programma");
    if (line.book() == ProgramCommandLine::Book::Given) {
        form.setBookPath(line.databasePath());
        intoBook = QStringLiteral("nell'agenda \"%1\"").arg(line.databasePath());
    }
    if (line.book() == ProgramCommandLine::Book::PerUser) {
        try {
            form.setBookPath(UserBook::prepare());
            intoBook = QStringLiteral("nell'agenda personale");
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
    if (!line.contactsPath().isEmpty())
        form.offerContacts(line.contactsPath(), intoBook);

    form.show();
    // Centred on the screen, frame included.
    if (const QScreen *screen = form.screen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    return app.exec();
}
