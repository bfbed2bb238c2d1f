// SPDX-License-Identifier: GPL-3.0-or-later
#include "JetChildSource.h"

#include "FormatError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <sys/resource.h>

namespace {

// Past these the reader is taken for lost in a damaged file: this much processor time, this much
// memory, or no word from it for silenceMilliseconds_. A sound 100,000-row book is read in about
// a second.
constexpr rlim_t ProcessorSeconds = 120;
constexpr rlim_t MemoryBytes = rlim_t(1) << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool LimitMemory = false; // the sanitizer's shadow memory alone passes any limit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool LimitMemory = false;
#else
constexpr bool LimitMemory = true;
#endif
#else
constexpr bool LimitMemory = true;
#endif

QString &readerOverride()
{
    static QString path;
    return path;
}

void setLimit(int resource, rlim_t value)
{
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
}

} // namespace

int JetChildSource::silenceMilliseconds_ = 30000;

bool JetChildSource::isJetFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Bytes 4 to 19 of the first page name the engine, NUL-terminated.
    const QByteArray header = file.read(20);
    if (header.size() < 20 || header.at(19) != '\0')
        return false;
    const QByteArray engine = header.mid(4, 15);
    return engine == "Standard Jet DB" || engine == "Standard ACE DB";
}

QString JetChildSource::readerProgram()
{
    if (!readerOverride().isEmpty())
        return readerOverride();
    // Beside the program in the build tree; installed, in the package's own folder of helper
    // programs, which are not commands of their own.
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/agenda-jet-reader");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" AGENDA_READER_FROM_BIN "/agenda-jet-reader"));
}

void JetChildSource::setReaderProgram(const QString &path)
{
    readerOverride() = path;
}

JetChildSource::JetChildSource(const QString &path)
    : path_(path), process_(std::make_unique<QProcess>())
{
    if (!isJetFile(path))
        throw FormatError(QStringLiteral("Non è un database Jet o ACE (.mdb, .accdb)."));
    process_->setProgram(readerProgram());
    process_->setArguments({QFileInfo(path).absoluteFilePath()});
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->setChildProcessModifier([] {
        // Between fork and exec: only calls safe there.
        setLimit(RLIMIT_CPU, ProcessorSeconds);
        if (LimitMemory)
            setLimit(RLIMIT_AS, MemoryBytes);
        setLimit(RLIMIT_FSIZE, 0); // the reader writes no file
        setLimit(RLIMIT_CORE, 0);
    });
    process_->start(QIODevice::ReadOnly);
    if (!process_->waitForStarted(silenceMilliseconds_))
        throw FormatError(QStringLiteral("Impossibile avviare il lettore dei file Jet %1: "
                                         "reinstallare il programma.")
                              .arg(QDir::toNativeSeparators(readerProgram())));
    // The first frame is the number of rows; the parser takes nothing else first.
    ContactRecord none;
    if (pull(none) != JetFrameParser::Event::Count)
        damaged(QStringLiteral("la lettura non è cominciata"));
}

JetChildSource::~JetChildSource()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(-1);
    }
}

void JetChildSource::damaged(const QString &detail)
{
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(-1);
    }
    // The caller names the file, as with every other reason.
    throw FormatError(
        QStringLiteral("Il file Jet è danneggiato e non può essere convertito (%1).").arg(detail));
}

JetFrameParser::Event JetChildSource::pull(ContactRecord &record)
{
    for (;;) {
        try {
            if (const auto event = parser_.next(record); event != JetFrameParser::Event::NeedMore)
                return event;
        } catch (const JetFrameParser::Refused &refused) {
            throw FormatError(refused.reason);
        } catch (const JetFrameParser::Broken &broken) {
            damaged(broken.detail);
        }
        if (process_->bytesAvailable() == 0 && process_->state() != QProcess::NotRunning)
            process_->waitForReadyRead(silenceMilliseconds_);
        if (const QByteArray bytes = process_->readAll(); !bytes.isEmpty()) {
            parser_.feed(bytes);
            continue;
        }
        if (process_->state() != QProcess::NotRunning)
            damaged(QStringLiteral("la lettura non procede più"));
        damaged(process_->exitStatus() == QProcess::CrashExit
                    ? QStringLiteral("la lettura si è interrotta")
                    : QStringLiteral("la lettura si è fermata prima della fine"));
    }
}

bool JetChildSource::next(ContactRecord &record)
{
    JetFrameParser::Event event = pull(record);
    if (event == JetFrameParser::Event::Count)
        damaged(QStringLiteral("numero dei record ripetuto"));
    if (event == JetFrameParser::Event::Row)
        return true;
    // The end: the reader must also have finished well.
    if (!process_->waitForFinished(silenceMilliseconds_))
        damaged(QStringLiteral("la lettura non procede più"));
    if (process_->exitStatus() != QProcess::NormalExit || process_->exitCode() != 0)
        damaged(QStringLiteral("la lettura si è interrotta"));
    return false;
}
