// SPDX-License-Identifier: GPL-3.0-or-later
// agenda-jet-reader FILE: reads table Rubrica of a Jet or ACE file with libmdb and writes its
// rows to standard output as frames (JetFrames.h). The program runs it as a separate process
// with limits, so damage that takes libmdb down ends this process alone. It writes nothing
// else anywhere.
#include "FormatError.h"
#include "JetContactSource.h"
#include "JetFrames.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Rows go out in batches of about this many bytes.
constexpr qsizetype BatchBytes = 64 * 1024;

void send(const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(3); // the program has gone
        done += n;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // libmdb's warnings are in English and meant for its own developers: never on the user's
    // terminal.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        ::dup2(null, STDERR_FILENO);
    if (argc != 2)
        return 2;
    QByteArray batch;
    try {
        JetContactSource source(QFile::decodeName(argv[1]));
        send(JetFrames::countFrame(source.rowCount()));
        ContactRecord record;
        while (source.next(record)) {
            batch += JetFrames::rowFrame(record);
            if (batch.size() >= BatchBytes) {
                send(batch);
                batch.clear();
            }
        }
        batch += JetFrames::endFrame();
    } catch (const FormatError &error) {
        batch += JetFrames::failureFrame(error.message());
    }
    send(batch);
    return 0;
}
