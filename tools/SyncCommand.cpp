// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncCommand.h"

#include "ProgressBar.h"
#include "ToolCommandLine.h"

#include "../store/Database.h"
#include "../store/StoreError.h"
#include "../sync/CardDavClient.h"
#include "../sync/PasswordSources.h"
#include "../sync/SyncJob.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <optional>

namespace SyncCommand {

namespace {

// Taken from the user's configuration location, so the same file is found from any working
// directory.
QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/QuindoloAgenda1_0/sync.conf");
}

} // namespace

int run(const ToolCommandLine &line, QTextStream &out, QTextStream &err)
{
    // The settings file that the timer's runs use: url and user, as on the command line.
    QString address = line.url();
    QString settingsUser;
    // The settings file is read only when --url is absent; its user then stands second in the
    // choice of user below.
    if (address.isEmpty()) {
        if (!QFileInfo(settingsPath()).isFile()) {
            err << "agenda-tool: sync richiede --url URL, oppure url nel file " << settingsPath()
                << ".\n";
            return 2;
        }
        const QSettings settings(settingsPath(), QSettings::IniFormat);
        address = settings.value(QStringLiteral("url")).toString();
        settingsUser = settings.value(QStringLiteral("user")).toString();
        if (address.isEmpty()) {
            err << "agenda-tool: " << settingsPath() << ": manca url.\n";
            return 2;
        }
    }
    // StrictMode refuses a malformed address rather than mending it; only http or https with a
    // host passes, and a refusal exits 2 before the book is opened.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1StringView("https") && url.scheme() != QLatin1StringView("http")) ||
        url.host().isEmpty()) {
        err << "agenda-tool: " << address << ": indirizzo non valido (http:// o https://).\n";
        return 2;
    }
    // A password written in the address would be on the command line for everyone to see.
    if (!url.password().isEmpty()) {
        err << "agenda-tool: la password non va scritta nell'indirizzo: usare --password-file "
               "o lasciarla chiedere.\n";
        return 2;
    }
    QString user = !line.user().isEmpty()    ? line.user()
                   : !settingsUser.isEmpty() ? settingsUser
                                             : url.userName();
    QUrl plain = url;
    // The client gets host and path only; the user goes as its own argument.
    plain.setUserInfo(QString());
    const PasswordSources passwords(line.passwordFile());
    try {
        Database db(line.database());
        db.verifyIntact();
        // The client obtains passwords through this callback, by server and user name; passwords
        // outlives the client in this scope.
        CardDavClient client(plain, user, [&passwords](const QUrl &server, const QString &name) {
            return passwords.passwordFor(server, name);
        });
        QStringList several;
        const QUrl collection = client.discover(several);
        // An empty collection means several books were found and listed in several; the user must
        // choose one with --url, so the exit is 1.
        if (collection.isEmpty()) {
            out << "Sul server ci sono più rubriche; indicarne una con --url:\n";
            for (const QString &each : std::as_const(several))
                out << "  " << each << '\n';
            return 1;
        }
        SyncJob job(db, client, collection.toString());
        // Made on the first callback, when the total is known; reset before the summary so that
        // its destructor clears the bar off stderr first.
        std::optional<ProgressBar> progress;
        job.progress = [&progress](qint64 done, qint64 total) {
            if (!progress)
                progress.emplace(total);
            progress->update(done);
        };
        job.run();
        progress.reset();
        const SyncJob::Counts &counts = job.counts();
        out << "Sincronizzata con " << collection.toString() << ": inviati " << counts.uploaded
            << ", ricevuti " << counts.downloaded << ", uniti " << counts.merged
            << ", eliminati qui " << counts.deletedHere << ", eliminati sul server "
            << counts.deletedThere << ".\n";
        // Exit 0 only when the job lists nothing; any attention line makes it 1.
        if (job.attention().isEmpty())
            return 0;
        out << "Da guardare:\n";
        for (const QString &each : job.attention())
            out << "  " << each << '\n';
        return 1;
    } catch (const SyncError &error) {
        out.flush();
        err << "agenda-tool: " << error.message() << '\n';
    } catch (const StoreError &error) {
        out.flush();
        err << "agenda-tool: " << line.database() << ": " << error.Description() << '\n';
    }
    err << "Sincronizzazione interrotta: quanto già fatto è registrato nell'agenda, e la "
           "prossima sincronizzazione riprende da lì.\n";
    return 2;
}

} // namespace SyncCommand
