// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

Result run(const QString &program, const QStringList &arguments, const QByteArray &input,
           const std::function<void(QProcess &)> &setUp)
{
    QProcess process;
    // setUp runs before start, so an environment or channel mode it sets applies to the program.
    if (setUp)
        setUp(process);
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    // Closing the write channel gives the program end-of-file on its standard input after the
    // input, so a program that reads to the end can finish.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    Result result;
    // After a crash or kill, code stays -1, as the header says.
    if (process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

namespace {

std::vector<char *> pointers(QList<QByteArray> &words)
{
    // The pointers point into the QByteArrays in words, so words must outlive the list and stay
    // unchanged. The final nullptr ends the list as execve needs.
    std::vector<char *> list;
    for (QByteArray &word : words)
        list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

Result runOnTerminal(const QString &program, const QStringList &arguments, const QByteArray &prompt,
                     const QByteArray &answer)
{
    // Everything the child needs is made before the fork: after it, only exec.
    QList<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words << argument.toLocal8Bit();
    QList<QByteArray> environment;
    for (const QString &each : QProcessEnvironment::systemEnvironment().toStringList()) {
        // Leaving out DBUS_SESSION_BUS_ADDRESS leaves the program without a session bus.
        if (!each.startsWith(QLatin1StringView("DBUS_SESSION_BUS_ADDRESS=")))
            environment << each.toLocal8Bit();
    }
    const std::vector<char *> argv = pointers(words);
    const std::vector<char *> envp = pointers(environment);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // execve does not search PATH, so program must be a path to the file. _exit skips the
        // parent's atexit handlers and destructors copied into the child.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Result result;
    // If forkpty failed, no child was started, and the result keeps code -1.
    if (pid < 0)
        return result;
    QByteArray seen;
    bool answered = false;
    bool killed = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // After a minute the child is killed once, and the loop goes on reading until the terminal
        // closes.
        if (!killed && clock.elapsed() > 60000) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        pollfd ready{terminal, POLLIN, 0};
        // The 100 ms poll timeout brings the loop back to the clock check even when the program is
        // silent.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // the program ended: its side of the terminal is closed
        seen.append(buffer, got);
        // The prompt is looked for in all the output so far, so it is found even when split across
        // two reads; the answer is typed once.
        if (!answered && seen.contains(prompt)) {
            const QByteArray typed = answer + '\n';
            answered = write(terminal, typed.constData(), size_t(typed.size())) == typed.size();
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The terminal's settings are read after the program ended, showing whether it turned echo
    // back on before leaving.
    termios settings{};
    if (tcgetattr(terminal, &settings) == 0)
        result.echoOn = (settings.c_lflag & ECHO) != 0;
    close(terminal);
    if (WIFEXITED(status))
        result.code = WEXITSTATUS(status);
    result.out = QString::fromUtf8(seen);
    return result;
}
