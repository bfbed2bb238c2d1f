// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriteFailure.h"

#include <cerrno>
#include <cstring>

QString WriteFailure::cause(int errorNumber)
{
    // Common causes get a sentence of their own; EACCES with EPERM, and ENOENT with ENOTDIR, share
    // one.
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("spazio su disco esaurito");
    case EDQUOT:
        return QStringLiteral("superata la quota di spazio disco dell'utente");
    case EFBIG:
        return QStringLiteral("il file supera la dimensione massima consentita");
    case EIO:
        return QStringLiteral("errore di lettura o scrittura del disco");
    case EACCES:
    case EPERM:
        return QStringLiteral("mancano le autorizzazioni");
    case EROFS:
        return QStringLiteral("il disco è di sola lettura");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("la cartella indicata non esiste");
    case EPIPE:
        return QStringLiteral("il programma che riceveva i dati si è chiuso");
    // Any other error gives its number together with the system's own text in the local encoding,
    // so that an uncommon failure can still be told apart.
    default:
        return QStringLiteral("errore di sistema %1 (%2)")
            .arg(errorNumber)
            .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}
