// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordSources.h"

#include "CardServer.h"

#include <QFile>
#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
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

// Owners of GLib's handles, freed with the function GLib gives for each.
template <typename T> struct GObjectUnref
{
    void operator()(T *object) const { g_object_unref(object); }
};
template <typename T> using GObjectHandle = std::unique_ptr<T, GObjectUnref<T>>;
struct ErrorFree
{
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;
// A list of items found, each with a reference of its own.
struct ItemListFree
{
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The item's secret as text, once loaded; none while it is locked.
std::optional<QString> secretOf(SecretItem *item)
{
    SecretValue *value = secret_item_get_secret(item);
    if (!value)
        return std::nullopt;
    const gchar *text = secret_value_get_text(value);
    std::optional<QString> password;
    if (text)
        password = QString::fromUtf8(text);
    secret_value_unref(value);
    return password;
}

} // namespace

std::optional<QString> PasswordSources::passwordFor(const QUrl &server, const QString &user) const
{
    if (!passwordFile_.isEmpty())
        return fromFile(passwordFile_);
    const Stored stored = fromSecretService(server, user);
    if (stored.password)
        return stored.password;
    // A keyring that stays locked is passed over for the terminal; with none to ask, the user is
    // told what to unlock rather than that no password is known.
    std::optional<QString> typed = fromTerminal(server, user);
    if (!typed && stored.locked)
        throw SyncError(QStringLiteral("la password di %1 su %2 è nel portachiavi del desktop, che "
                                       "è bloccato e non si può sbloccare da qui: sbloccarlo (per "
                                       "esempio entrando nel desktop) o indicare la password con "
                                       "--password-file.")
                            .arg(user, server.host()));
    return typed;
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

PasswordSources::Stored PasswordSources::fromSecretService(const QUrl &server, const QString &user)
{
    // Without a session bus there is no secret service to ask, and libsecret would try to
    // start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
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
    GError *rawError = nullptr;
    const GObjectHandle<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError));
    ErrorHandle error(std::exchange(rawError, nullptr));
    if (!service)
        return {};
    const std::unique_ptr<GHashTable, void (*)(GHashTable *)> attributes(
        secret_attributes_build(&network, "user", user.toUtf8().constData(), "server",
                                server.host().toUtf8().constData(), "protocol",
                                server.scheme().toUtf8().constData(), nullptr),
        g_hash_table_unref);
    // An unlocked item first, with its secret; a locked one comes without, and unlocking it is
    // left to the step below, so a failed unlock is told apart from no password at all.
    const ItemList found(secret_service_search_sync(
        service.get(), &network, attributes.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &rawError));
    error.reset(std::exchange(rawError, nullptr));
    if (!found)
        return {};
    auto *item = static_cast<SecretItem *>(found.get()->data);
    if (std::optional<QString> password = secretOf(item))
        return {password, false};
    if (!secret_item_get_locked(item))
        return {};
    // The desktop's own unlock window where there is one to show; without (a server, a
    // session without display) the service refuses at once.
    GList *unlockedRaw = nullptr;
    GList only{item, nullptr, nullptr};
    secret_service_unlock_sync(service.get(), &only, nullptr, &unlockedRaw, &rawError);
    const ItemList unlocked(unlockedRaw);
    error.reset(std::exchange(rawError, nullptr));
    if (!unlocked || !secret_item_load_secret_sync(item, nullptr, &rawError)) {
        error.reset(std::exchange(rawError, nullptr));
        return {std::nullopt, true};
    }
    if (std::optional<QString> password = secretOf(item))
        return {password, false};
    return {std::nullopt, true};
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
