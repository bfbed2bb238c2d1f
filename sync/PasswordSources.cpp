// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordSources.h"

#include "CardServer.h"

#include <QFile>
#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
// GLib's headers use "signals" as a name, which Qt's headers define as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace {

// The terminal's settings from before the prompt, put back should the run be stopped while echo
// is off (Ctrl-C, Ctrl-\, a closed window): a terminal left without echo hides what is typed next.
int promptTerminal = -1;
termios promptSaved{};
constexpr std::array<int, 4> StopSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restoreTerminalAndStop(int signal)
{
    if (promptTerminal >= 0)
        tcsetattr(promptTerminal, TCSANOW, &promptSaved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off for as long as it lives, and the terminal as it was again when it ends, by return
// or by one of the signals that stop the program.
class EchoOff
{
public:
    explicit EchoOff(int fd)
    {
        if (tcgetattr(fd, &promptSaved) != 0)
            return;
        promptTerminal = fd;
        struct sigaction handler
        {
        };
        handler.sa_handler = restoreTerminalAndStop;
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < StopSignals.size(); ++i)
            sigaction(StopSignals[i], &handler, &previous_[i]);
        termios quiet = promptSaved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (promptTerminal < 0)
            return;
        tcsetattr(promptTerminal, TCSAFLUSH, &promptSaved);
        for (std::size_t i = 0; i < StopSignals.size(); ++i)
            sigaction(StopSignals[i], &previous_[i], nullptr);
        promptTerminal = -1;
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    std::array<struct sigaction, StopSignals.size()> previous_{};
};

} // namespace

std::optional<QString> PasswordSources::passwordFor(const QUrl &server, const QString &user) const
{
    if (!passwordFile_.isEmpty())
        return fromFile(passwordFile_);
    if (std::optional<QString> stored = fromSecretService(server, user))
        return stored;
    return fromTerminal(server, user);
}

QString PasswordSources::fromFile(const QString &path)
{
    // Opened first and checked through the open file, so what is checked is what is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw SyncError(QStringLiteral("impossibile leggere il file della password %1.").arg(path));
    struct stat info
    {
    };
    QFile file;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        throw SyncError(QStringLiteral("il file della password %1 deve essere un file di chi "
                                       "sincronizza, leggibile solo da lui (chmod 600).")
                            .arg(path));
    }
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    QByteArray line = file.read(4096);
    line = line.left(line.indexOf('\n') < 0 ? line.size() : line.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<QString> PasswordSources::fromSecretService(const QUrl &server, const QString &user)
{
    // Without a session bus there is no secret service to ask, and libsecret would try to
    // start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    // The attributes of GNOME's network passwords, whoever stored them: the desktop's own
    // programs under that schema, or the user with a plain `secret-tool store user U server H
    // protocol https` (so the schema's name is not asked for).
    static const SecretSchema network = [] {
        SecretSchema schema{};
        schema.name = "org.gnome.keyring.NetworkPassword";
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[2] = {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    GError *error = nullptr;
    gchar *password =
        secret_password_lookup_sync(&network, nullptr, &error, "user", user.toUtf8().constData(),
                                    "server", server.host().toUtf8().constData(), "protocol",
                                    server.scheme().toUtf8().constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!password)
        return std::nullopt;
    const QString text = QString::fromUtf8(password);
    secret_password_free(password);
    return text;
}

std::optional<QString> PasswordSources::fromTerminal(const QUrl &server, const QString &user)
{
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return std::nullopt;
    bool read = false;
    char buffer[1024] = {};
    {
        // Echo off before the prompt: what is typed once the prompt shows is neither shown nor
        // thrown away by the switch.
        const EchoOff quiet(fileno(tty));
        std::fprintf(tty, "Password di %s su %s: ", user.toLocal8Bit().constData(),
                     server.host().toLocal8Bit().constData());
        std::fflush(tty);
        read = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    }
    std::fprintf(tty, "\n");
    std::fclose(tty);
    if (!read)
        return std::nullopt;
    QByteArray line(buffer);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}
