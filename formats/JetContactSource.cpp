// SPDX-License-Identifier: GPL-3.0-or-later
#include "JetContactSource.h"

#include "FormatError.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <mdbtools.h>

namespace {

// Past this a field is taken for damage rather than an address book's text.
constexpr size_t MaxFieldBytes = size_t(1) << 30;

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
    MdbHandle *mdb = reader_->mdb;
    MdbColumn *column = reader_->columns[field];
    // A NULL field and a missing one read as empty.
    if (!column || column->cur_value_len <= 0 || column->col_type == MDB_BOOL ||
        column->col_type == MDB_OLE)
        return {};
    const int start = column->cur_value_start;
    const int length = column->cur_value_len;
    // libmdb writes the text into a buffer of its bind size and cuts what does not fit, so the
    // buffer is sized for the field: UTF-8 takes at most twice the bytes of the stored text
    // (memo text lies elsewhere; its header gives its stored length).
    size_t size = 2 * size_t(length) + 16;
    if (column->col_type == MDB_MEMO && length >= MDB_MEMO_OVERHEAD)
        size = std::max(size, 2 * size_t(mdb_get_int32(mdb->pg_buf, start) & 0x00ffffff) + 16);
    for (;;) {
        mdb_set_bind_size(mdb, size);
        char *text = mdb_col_to_string(mdb, mdb->pg_buf, start, column->col_type, length);
        if (!text)
            return {};
        const size_t used = std::strlen(text);
        if (used + 8 < size) {
            QString result = QString::fromUtf8(text, qsizetype(used));
            g_free(text);
            return result;
        }
        // It may have been cut: read it again into a larger buffer.
        g_free(text);
        if (size >= MaxFieldBytes)
            damaged(QStringLiteral("il record %1 ha un campo troppo lungo.").arg(rowsRead_));
        size *= 2;
    }
}
