#include "Form1.h"
#include "QtDialogs.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));

    QtDialogs dialogs;
    Form1 form(dialogs, QCoreApplication::applicationDirPath());
    dialogs.setParentWindow(&form);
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
