// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptDetails.h"

#include "Database.h"
#include "Statement.h"
#include "StoreError.h"

#include <QStringEncoder>
#include <cstring>
#include <sqlite3.h>

namespace {

// Keyed by UID with a rowid of its own: a rich card's lines run to kilobytes, and SQLite
// advises WITHOUT ROWID only for rows under about a twentieth of a page. The same as schema.sql.
constexpr const char *CreateSql = "CREATE TABLE Dettagli (UID TEXT PRIMARY KEY NOT NULL, "
                                  "Righe TEXT NOT NULL)";
constexpr const char *CreateNewSql = "CREATE TABLE DettagliNuovi (UID TEXT PRIMARY KEY NOT NULL, "
                                     "Righe TEXT NOT NULL)";

constexpr const char *OrphansWhere =
    " FROM Dettagli WHERE NOT EXISTS (SELECT 1 FROM Rubrica WHERE Rubrica.UID = Dettagli.UID)";

// The longest length the encoding gives, in digits: far beyond any line SQLite would hold.
constexpr int MaxLengthDigits = 10;

// The bytes of one length-prefixed text from `at`, moving past it; false when it is not whole.
bool takeText(QByteArrayView value, qsizetype &at, QByteArrayView &text)
{
    qint64 length = 0;
    int digits = 0;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9' && digits < MaxLengthDigits) {
        length = length * 10 + (value[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || at >= value.size() || value[at] != ':')
        return false;
    ++at;
    if (length > value.size() - at)
        return false;
    text = value.sliced(at, qsizetype(length));
    at += qsizetype(length);
    return true;
}

int decimalDigits(qsizetype number)
{
    int digits = 1;
    for (; number >= 10; number /= 10)
        ++digits;
    return digits;
}

// One length-prefixed text at `at`, which has room for its longest form; gives its end. The text
// is made into UTF-8 where it will stay, after room for the longest length it can have, and its
// length written right before it: no allocation, the bytes moved at most once.
char *appendText(char *at, QStringEncoder &utf8, const QString &text)
{
    const int room = decimalDigits(3 * text.size());
    char *bytes = at + room + 1;
    const qsizetype length = utf8.appendToBuffer(bytes, text) - bytes;
    const int digits = decimalDigits(length);
    if (digits < room)
        std::memmove(at + digits + 1, bytes, std::size_t(length));
    for (qsizetype rest = length, i = digits - 1; i >= 0; --i, rest /= 10)
        at[i] = char('0' + rest % 10);
    at[digits] = ':';
    return at + digits + 1 + length;
}

// The same for text that is UTF-8 already.
char *appendBytes(char *at, QByteArrayView bytes)
{
    const int digits = decimalDigits(bytes.size());
    for (qsizetype rest = bytes.size(), i = digits - 1; i >= 0; --i, rest /= 10)
        at[i] = char('0' + rest % 10);
    at[digits] = ':';
    if (!bytes.isEmpty())
        std::memcpy(at + digits + 1, bytes.data(), std::size_t(bytes.size()));
    return at + digits + 1 + bytes.size();
}

// A line as a book holds it: UTF-8, unless another program wrote other bytes, which read as
// the text they decode to (U+FFFD where they do not), as every other text of a book does.
QByteArray lineOf(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return bytes.toByteArray();
    return QString::fromUtf8(bytes).toUtf8();
}

} // namespace

// One seek on the details' UID; NULL for a record without any.
const char *const KeptDetails::ValueOfRecordSql =
    "(SELECT Righe FROM Dettagli WHERE Dettagli.UID = Rubrica.UID)";

KeptDetails::KeptDetails(Database &database)
    : database_(database), available_(database.shape().hasDetailsTable &&
                                      database.shape().hasColumn(QStringLiteral("UID"))),
      inRows_(database.shape().detailsInRows),
      select_(database.handle(), "SELECT Righe FROM Dettagli WHERE UID = ?1"),
      selectRows_(database.handle(), "SELECT Campo, Testo, Riga, Versione FROM Dettagli "
                                     "WHERE UID = ?1 ORDER BY Posto"),
      delete_(database.handle(), "DELETE FROM Dettagli WHERE UID = ?1"),
      batch_(database.handle(), "INSERT INTO Dettagli (UID, Righe) VALUES", 2)
{
}

QByteArray KeptDetails::encode(const QList<KeptProperty> &details)
{
    // A UTF-16 unit is at most three bytes of UTF-8; the line is UTF-8 already.
    qsizetype room = 0;
    for (const KeptProperty &detail : details)
        room += 2 + 2 * (MaxLengthDigits + 1) + 3 * detail.fieldText.size() + detail.line.size();
    QByteArray value(room, Qt::Uninitialized);
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char *at = value.data();
    for (const KeptProperty &detail : details) {
        const bool known =
            detail.field >= KeptProperty::DetailOnly && detail.field <= KeptProperty::FollowsNome;
        *at++ = char('0' + (known ? detail.field : KeptProperty::DetailOnly));
        *at++ = detail.version == 4 ? '4' : '3';
        at = appendText(at, utf8, detail.fieldText);
        at = appendBytes(at, detail.line);
    }
    value.truncate(at - value.constData());
    return value;
}

bool KeptDetails::decode(QByteArrayView value, QList<KeptProperty> &details)
{
    details.clear();
    qsizetype at = 0;
    while (at < value.size()) {
        QByteArrayView fieldText;
        QByteArrayView line;
        const bool whole = value.size() - at >= 2 && value[at] >= '0' && value[at] <= '5' &&
                           (value[at + 1] == '3' || value[at + 1] == '4');
        const int field = whole ? value[at] - '0' : 0;
        const int version = whole ? value[at + 1] - '0' : 0;
        at += 2;
        if (!whole || !takeText(value, at, fieldText) || !takeText(value, at, line)) {
            details.clear();
            return false;
        }
        details.append({field, QString::fromUtf8(fieldText), lineOf(line), version});
    }
    return true;
}

void KeptDetails::addTable(sqlite3 *db)
{
    Statement(db, CreateSql).run();
}

void KeptDetails::upgradeTable(sqlite3 *db)
{
    // Built beside the old table and put in its place: a failure anywhere rolls the caller's
    // transaction back to the old table whole. Lines another program added without a UID
    // belong to no record.
    Statement(db, CreateNewSql).run();
    Statement lines(db, "SELECT UID, Campo, Testo, Riga, Versione FROM Dettagli "
                        "WHERE UID IS NOT NULL ORDER BY UID, Posto");
    Statement insert(db, "INSERT INTO DettagliNuovi (UID, Righe) VALUES (?1, ?2)");
    QString uid;
    QList<KeptProperty> details;
    const auto write = [&] {
        if (details.isEmpty())
            return;
        const QByteArray value = encode(details);
        insert.restart().bind(1, uid).bindUtf8(2, value).run();
        details.clear();
    };
    while (lines.step()) {
        const QString lineUid = lines.text(0);
        if (lineUid != uid) {
            write();
            uid = lineUid;
        }
        // As the rows were read: a field number outside those known is a line as it came.
        const qint64 field = lines.integer(1);
        details.append({field >= KeptProperty::DetailOnly && field <= KeptProperty::FollowsNome
                            ? int(field)
                            : int(KeptProperty::DetailOnly),
                        lines.text(2), lineOf(lines.utf8(3)), lines.integer(4) == 4 ? 4 : 3});
    }
    write();
    Statement(db, "DROP TABLE Dettagli").run();
    Statement(db, "ALTER TABLE DettagliNuovi RENAME TO Dettagli").run();
}

bool KeptDetails::anyKept() const
{
    if (!available_)
        return false;
    Statement any(database_.handle(), "SELECT 1 FROM Dettagli LIMIT 1");
    return any.step();
}

QList<KeptProperty> KeptDetails::of(const QString &uid)
{
    QList<KeptProperty> details;
    if (!available_ || uid.isEmpty())
        return details;
    if (inRows_) {
        selectRows_->restart().bind(1, uid);
        while (selectRows_->step()) {
            const int version = int(selectRows_->integer(3));
            details.append({int(selectRows_->integer(0)), selectRows_->text(1),
                            lineOf(selectRows_->utf8(2)), version == 4 ? 4 : 3});
        }
        selectRows_->restart();
        return details;
    }
    select_->restart().bind(1, uid);
    if (select_->step())
        decode(select_->utf8(0), details);
    select_->restart();
    return details;
}

void KeptDetails::replace(const QString &uid, const QList<KeptProperty> &details)
{
    remove(uid);
    queue(uid, details);
    flush();
}

void KeptDetails::queue(const QString &uid, const QList<KeptProperty> &details)
{
    if (!available_ || uid.isEmpty() || details.isEmpty())
        return;
    if (inRows_)
        throw StoreError(StoreError::NotSupported,
                         QStringLiteral("I dettagli dei contatti sono ancora nella forma di una "
                                        "versione precedente: l'agenda va aggiornata aprendola "
                                        "con il programma, con il permesso di scriverla."));
    batch_.add({uid.toUtf8(), encode(details)});
}

void KeptDetails::flush()
{
    batch_.flush();
}

void KeptDetails::remove(const QString &uid)
{
    if (available_ && !uid.isEmpty())
        delete_->restart().bind(1, uid).run();
}

QList<std::pair<QString, qint64>> KeptDetails::orphans() const
{
    QList<std::pair<QString, qint64>> found;
    if (!available_)
        return found;
    const QByteArray select = inRows_ ? "SELECT UID, count(*)" : "SELECT UID, Righe";
    Statement orphans(database_.handle(),
                      (select + OrphansWhere + (inRows_ ? " GROUP BY UID" : "")).constData());
    QList<KeptProperty> details;
    while (orphans.step()) {
        qint64 count = orphans.integer(1);
        if (!inRows_)
            count = decode(orphans.utf8(1), details) ? details.size() : 0;
        found.append({orphans.text(0), count});
    }
    return found;
}

qint64 KeptDetails::removeOrphans()
{
    qint64 lines = 0;
    for (const auto &orphan : orphans())
        lines += orphan.second;
    if (available_)
        Statement(database_.handle(), QByteArray("DELETE").append(OrphansWhere).constData()).run();
    return lines;
}

QStringList KeptDetails::damaged() const
{
    QStringList found;
    if (!available_ || inRows_)
        return found;
    Statement all(database_.handle(), "SELECT UID, Righe FROM Dettagli");
    QList<KeptProperty> details;
    while (all.step()) {
        if (!decode(all.utf8(1), details))
            found << all.text(0);
    }
    return found;
}

qint64 KeptDetails::removeDamaged()
{
    const QStringList uids = damaged();
    for (const QString &uid : uids)
        remove(uid);
    return uids.size();
}
