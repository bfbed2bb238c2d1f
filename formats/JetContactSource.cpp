// SPDX-License-Identifier: GPL-3.0-or-later
#include "JetContactSource.h"

#include "FormatError.h"
#include "JetChildSource.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringView>
#include <QtEndian>
#include <array>
#include <cstring>
#include <mdbtools.h>

namespace {

const char *const FieldNames[] = {"Nome", "Indirizzo", "Telefono", "e-Mail"};

} // namespace

struct JetContactSource::Reader
{
    ~Reader()
    {
        // The table is read through the handle, so it goes first.
        if (table)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }

    MdbHandle *mdb = nullptr;
    MdbTableDef *table = nullptr;
    // Nome, Indirizzo, Telefono, e-Mail; null where the table has no such field.
    std::array<MdbColumn *, 4> columns{};
};

bool JetContactSource::isJetFile(const QString &path)
{
    return JetChildSource::isJetFile(path);
}

JetContactSource::JetContactSource(const QString &path) : reader_(std::make_unique<Reader>())
{
    if (!isJetFile(path))
        throw FormatError(QStringLiteral("Non è un database Jet o ACE (.mdb, .accdb)."));
    reader_->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    MdbHandle *mdb = reader_->mdb;
    if (!mdb)
        damaged(QStringLiteral("impossibile leggerne l'intestazione."));
    // A copy cut short in the middle of a page is damaged even where its rows would still read.
    if (QFileInfo(path).size() % mdb->fmt->pg_size != 0)
        damaged(QStringLiteral("il file è troncato."));
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        damaged(QStringLiteral("impossibile leggerne l'elenco delle tabelle."));

    MdbCatalogEntry *rubrica = nullptr;
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE &&
            QString::fromUtf8(entry->object_name)
                    .compare(QLatin1String("Rubrica"), Qt::CaseInsensitive) == 0)
            rubrica = entry;
    }
    if (!rubrica)
        throw FormatError(QStringLiteral("Il file non contiene la tabella Rubrica."));
    reader_->table = mdb_read_table(rubrica);
    MdbTableDef *table = reader_->table;
    if (!table || !mdb_read_columns(table))
        damaged(QStringLiteral("impossibile leggere la tabella Rubrica."));

    // Jet compares names without letter case, and so do we.
    for (guint i = 0; i < table->num_cols; ++i) {
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
        for (int field = 0; field < 4; ++field) {
            if (QString::fromUtf8(column->name)
                    .compare(QLatin1String(FieldNames[field]), Qt::CaseInsensitive) == 0)
                reader_->columns[field] = column;
        }
    }
    if (!reader_->columns[0])
        throw FormatError(QStringLiteral("La tabella Rubrica non ha il campo Nome."));
    rowCount_ = table->num_rows;
    mdb_rewind_table(table);
}

JetContactSource::~JetContactSource() = default;

void JetContactSource::damaged(const QString &detail) const
{
    throw FormatError(QStringLiteral("Il file è danneggiato: %1").arg(detail));
}

bool JetContactSource::next(ContactRecord &record)
{
    if (!mdb_fetch_row(reader_->table)) {
        // libmdb stops quietly at a page it cannot read; the table's own count tells.
        if (rowsRead_ < rowCount_)
            damaged(QStringLiteral("letti %1 record dei %2 della tabella Rubrica.")
                        .arg(rowsRead_)
                        .arg(rowCount_));
        return false;
    }
    // A data page can claim more rows than it holds; libmdb hands them out as empty rows.
    if (rowsRead_ >= rowCount_)
        damaged(
            QStringLiteral("la tabella Rubrica ha più record dei %1 che dichiara.").arg(rowCount_));
    ++rowsRead_;
    record.nome = fieldText(0);
    record.indirizzo = fieldText(1);
    record.telefono = fieldText(2);
    record.email = fieldText(3);
    record.number = rowsRead_;
    record.line = rowsRead_;
    return true;
}

QString JetContactSource::fieldText(int field)
{
    MdbColumn *column = reader_->columns[field];
    // A NULL field and a missing one read as empty.
    if (!column || column->cur_value_len <= 0 || column->col_type == MDB_BOOL ||
        column->col_type == MDB_OLE)
        return {};
    const size_t start = size_t(column->cur_value_start);
    const size_t length = size_t(column->cur_value_len);
    if (start + length > size_t(reader_->mdb->fmt->pg_size))
        damaged(QStringLiteral("il record %1 esce dalla sua pagina.").arg(rowsRead_));
    const char *value = reinterpret_cast<const char *>(reader_->mdb->pg_buf) + start;
    if (column->col_type == MDB_TEXT)
        return decodedText(QByteArray(value, qsizetype(length)));
    if (column->col_type == MDB_MEMO)
        return decodedText(memoBytes(value, length));
    // Numbers, dates and the like, as libmdb writes them.
    mdb_set_bind_size(reader_->mdb, 256);
    char *text = mdb_col_to_string(reader_->mdb, reader_->mdb->pg_buf, int(start), column->col_type,
                                   int(length));
    if (!text)
        return {};
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QByteArray JetContactSource::memoBytes(const char *value, size_t length)
{
    MdbHandle *mdb = reader_->mdb;
    if (length < MDB_MEMO_OVERHEAD)
        damaged(QStringLiteral("il record %1 ha un testo lungo troncato.").arg(rowsRead_));
    const guint32 header = qFromLittleEndian<quint32>(value);
    const size_t declared = header & 0x00ffffff;
    const guint32 where = header & 0xff000000;
    auto mismatch = [this] {
        damaged(QStringLiteral("il record %1 ha un testo lungo di lunghezza diversa da quella "
                               "dichiarata.")
                    .arg(rowsRead_));
    };
    if (where == 0x80000000) { // in the row itself
        if (length - MDB_MEMO_OVERHEAD != declared)
            mismatch();
        return QByteArray(value + MDB_MEMO_OVERHEAD, qsizetype(declared));
    }
    if (where != 0x40000000 && where != 0)
        damaged(QStringLiteral("il record %1 ha un testo lungo illeggibile.").arg(rowsRead_));
    // On one page of its own (0x40000000), or in a chain of pages, each part beginning with
    // the place of the next: a chain that comes back to a part already read is damage, not text.
    const bool chained = where == 0;
    QByteArray bytes;
    QSet<guint32> visited;
    guint32 place = qFromLittleEndian<quint32>(value + 4);
    while (place != 0) {
        if (visited.contains(place))
            damaged(QStringLiteral("il record %1 ha un testo lungo che rimanda a sé stesso.")
                        .arg(rowsRead_));
        visited.insert(place);
        void *page = nullptr;
        int offset = 0;
        size_t partLength = 0;
        if (mdb_find_pg_row(mdb, int(place), &page, &offset, &partLength) != 0 || !page)
            damaged(QStringLiteral("il record %1 ha un testo lungo illeggibile.").arg(rowsRead_));
        const size_t from = size_t(offset) & 0x1fff;
        if (from + partLength > size_t(mdb->fmt->pg_size) || (chained && partLength < 4))
            damaged(QStringLiteral("il record %1 ha un testo lungo illeggibile.").arg(rowsRead_));
        const char *part = static_cast<const char *>(page) + from;
        if (!chained) {
            if (partLength != declared)
                mismatch();
            return QByteArray(part, qsizetype(partLength));
        }
        if (size_t(bytes.size()) + partLength - 4 > declared)
            mismatch();
        bytes.append(part + 4, qsizetype(partLength - 4));
        place = qFromLittleEndian<quint32>(part);
    }
    if (size_t(bytes.size()) != declared)
        mismatch();
    return bytes;
}

QString JetContactSource::decodedText(const QByteArray &stored)
{
    MdbHandle *mdb = reader_->mdb;
    if (mdb->f->jet_version == MDB_VER_JET3) {
        // Jet 3 keeps text in the code page of the file, which libmdb converts.
        QByteArray text(stored.size() * 4 + 16, '\0');
        const int used = mdb_unicode2ascii(mdb, stored.constData(), size_t(stored.size()),
                                           text.data(), size_t(text.size()));
        return QString::fromUtf8(text.constData(), qMax(0, used));
    }
    // Jet 4 and ACE keep UCS-2, little-endian; text that starts with FF FE is compressed: one
    // byte per character until a zero byte, which switches to two bytes per character and back.
    QString text;
    const auto *bytes = reinterpret_cast<const uchar *>(stored.constData());
    const qsizetype size = stored.size();
    auto invalid = [this] {
        damaged(QStringLiteral("il record %1 ha un testo non valido.").arg(rowsRead_));
    };
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe) {
        bool compressed = true;
        for (qsizetype i = 2; i < size;) {
            if (bytes[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                text.append(QChar(bytes[i++]));
            } else if (size - i >= 2) {
                text.append(QChar(char16_t(bytes[i] | (bytes[i + 1] << 8))));
                i += 2;
            } else {
                invalid();
            }
        }
    } else {
        if (size % 2 != 0)
            invalid();
        text.reserve(size / 2);
        for (qsizetype i = 0; i < size; i += 2)
            text.append(QChar(char16_t(bytes[i] | (bytes[i + 1] << 8))));
    }
    if (!QStringView(text).isValidUtf16())
        invalid();
    return text;
}
