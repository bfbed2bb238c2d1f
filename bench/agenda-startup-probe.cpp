// SPDX-License-Identifier: GPL-3.0-or-later
// The real window started on a given folder, as the program starts: prints how long it took from
// the start of the process until the window was on screen with the first record in the Nome box,
// the peak memory, and the longest the event loop went without a turn while the book opened (a
// book another program made is brought up to date then, behind a progress window that has to keep
// answering the window manager), then ends.
//
// The start is the launcher's clock reading when AGENDA_LAUNCHED_AT holds one (seconds since the
// epoch with microseconds, as bash's $EPOCHREALTIME); otherwise the kernel's record of when the
// process began, which counts only in clock ticks (10 ms).
#include "../window/Form1.h"
#include "../window/QtDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double secondsOf(const timespec &t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Milliseconds since the process began, by the kernel's start time (field 22 of
// /proc/self/stat, in ticks since boot) against the boot-time clock.
double msSinceKernelStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces and brackets: the fields that follow start after the
    // last ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // After the name come the state (field 3) and so on; field 22 is the 20th of them.
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    const double startSeconds = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (secondsOf(now) - startSeconds) * 1000.0;
}

double msSinceLaunch(const char *launchedAt)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // $EPOCHREALTIME follows the locale's decimal point; accept either.
    std::string stamp(launchedAt);
    for (char &c : stamp) {
        if (c == ',')
            c = '.';
    }
    return (secondsOf(now) - std::stod(stamp)) * 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "Uso: agenda-startup-probe CARTELLA_CON_Agenda.mdb\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));

    QtDialogs dialogs;
    Form1 form(dialogs, QString::fromLocal8Bit(argv[1]));
    dialogs.setParentWindow(&form);
    // A tick every 10 ms: the longest gap between two is the longest the window could not answer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticker.start();
    sinceTick.start();
    const bool loaded = form.load();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    ticker.stop();
    if (!loaded) {
        std::fprintf(stderr, "agenda-startup-probe: the address book did not open\n");
        return 1;
    }
    form.show();

    const auto *nome = form.findChild<QLineEdit *>(QStringLiteral("Text1"));
    if (!nome) {
        std::fprintf(stderr, "agenda-startup-probe: no Nome box\n");
        return 1;
    }
    QElapsedTimer waiting;
    waiting.start();
    while (!(form.windowHandle() && form.windowHandle()->isExposed() && !nome->text().isEmpty())) {
        if (waiting.elapsed() > 30000) {
            std::fprintf(stderr, "agenda-startup-probe: the window never showed a record\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // What the first paint costs belongs to the start-up too.
    QCoreApplication::processEvents();

    const char *launchedAt = std::getenv("AGENDA_LAUNCHED_AT");
    const double ms = launchedAt && *launchedAt ? msSinceLaunch(launchedAt) : msSinceKernelStart();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("startup_ms %.1f\npeak_rss_kib %ld\nlongest_gap_ms %lld\n", ms, usage.ru_maxrss,
                static_cast<long long>(longestGap));
    return 0;
}
