// SPDX-License-Identifier: GPL-3.0-or-later
// Makes an address book of N made-up Italian records for the speed measurements: always the same
// records for the same N, so that runs on different days compare.
#include "../store/Database.h"
#include "../store/NameKey.h"
#include "../store/StoreError.h"

#include <QFile>
#include <QString>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// A hundred surnames; those with a space, an apostrophe or an accent, such as "De Luca",
// "D'Angelo" and "Cantù", are the ones appendForMail must strip or fold.
constexpr std::array Surnames = {
    "Rossi"sv,      "Russo"sv,      "Ferrari"sv,    "Esposito"sv,  "Bianchi"sv,    "Romano"sv,
    "Colombo"sv,    "Ricci"sv,      "Marino"sv,     "Greco"sv,     "Bruno"sv,      "Gallo"sv,
    "Conti"sv,      "De Luca"sv,    "Mancini"sv,    "Costa"sv,     "Giordano"sv,   "Rizzo"sv,
    "Lombardi"sv,   "Moretti"sv,    "Barbieri"sv,   "Fontana"sv,   "Santoro"sv,    "Mariani"sv,
    "Rinaldi"sv,    "Caruso"sv,     "Ferrara"sv,    "Galli"sv,     "Martini"sv,    "Leone"sv,
    "Longo"sv,      "Gentile"sv,    "Martinelli"sv, "Vitale"sv,    "Lombardo"sv,   "Serra"sv,
    "Coppola"sv,    "De Santis"sv,  "D'Angelo"sv,   "Marchetti"sv, "Parisi"sv,     "Villa"sv,
    "Conte"sv,      "Ferraro"sv,    "Ferri"sv,      "Fabbri"sv,    "Bianco"sv,     "Marini"sv,
    "Grasso"sv,     "Valentini"sv,  "Messina"sv,    "Sala"sv,      "De Angelis"sv, "Gatti"sv,
    "Pellegrini"sv, "Palumbo"sv,    "Sanna"sv,      "Farina"sv,    "Rizzi"sv,      "Monti"sv,
    "Cattaneo"sv,   "Morelli"sv,    "Amato"sv,      "Silvestri"sv, "Mazza"sv,      "Testa"sv,
    "Grassi"sv,     "Pellegrino"sv, "Carbone"sv,    "Giuliani"sv,  "Benedetti"sv,  "Barone"sv,
    "Rossetti"sv,   "Caputo"sv,     "Montanari"sv,  "Guerra"sv,    "Palmieri"sv,   "Bernardi"sv,
    "Martino"sv,    "Fiore"sv,      "De Rosa"sv,    "Ferretti"sv,  "Bellini"sv,    "Basile"sv,
    "Riva"sv,       "Donati"sv,     "Piras"sv,      "Vitali"sv,    "Battaglia"sv,  "Sartori"sv,
    "Neri"sv,       "Costantini"sv, "Milani"sv,     "Pagano"sv,    "Ruggiero"sv,   "Sorrentino"sv,
    "D'Amico"sv,    "Orlando"sv,    "Negri"sv,      "Cantù"sv,
};

// Given names by sex, so that a second given name goes with the first.
constexpr std::array MaleNames = {
    "Giuseppe"sv, "Giovanni"sv,   "Antonio"sv, "Mario"sv,     "Luigi"sv,    "Francesco"sv,
    "Angelo"sv,   "Vincenzo"sv,   "Pietro"sv,  "Salvatore"sv, "Carlo"sv,    "Franco"sv,
    "Domenico"sv, "Bruno"sv,      "Paolo"sv,   "Michele"sv,   "Giorgio"sv,  "Aldo"sv,
    "Sergio"sv,   "Luciano"sv,    "Stefano"sv, "Roberto"sv,   "Marco"sv,    "Andrea"sv,
    "Luca"sv,     "Alessandro"sv, "Matteo"sv,  "Lorenzo"sv,   "Davide"sv,   "Simone"sv,
    "Federico"sv, "Riccardo"sv,   "Niccolò"sv, "Tommaso"sv,   "Emanuele"sv, "Gabriele"sv,
    "Filippo"sv,  "Leonardo"sv,   "Edoardo"sv, "Jacopo"sv,
};
// Odd combination numbers take their given names from this list, and even ones from MaleNames.
constexpr std::array FemaleNames = {
    "Maria"sv,     "Anna"sv,      "Giuseppina"sv, "Rosa"sv,     "Angela"sv,    "Giovanna"sv,
    "Teresa"sv,    "Lucia"sv,     "Carmela"sv,    "Caterina"sv, "Francesca"sv, "Laura"sv,
    "Paola"sv,     "Elena"sv,     "Chiara"sv,     "Sara"sv,     "Giulia"sv,    "Martina"sv,
    "Valentina"sv, "Alessia"sv,   "Federica"sv,   "Silvia"sv,   "Elisa"sv,     "Sofia"sv,
    "Aurora"sv,    "Alice"sv,     "Ginevra"sv,    "Beatrice"sv, "Camilla"sv,   "Greta"sv,
    "Noemi"sv,     "Ilaria"sv,    "Arianna"sv,    "Rebecca"sv,  "Marta"sv,     "Gaia"sv,
    "Irene"sv,     "Nicoletta"sv, "Benedetta"sv,  "Letizia"sv,
};
// person() and NameShape::count() use MaleNames.size() as the size of either list, so a shorter
// FemaleNames would be indexed past its end.
static_assert(MaleNames.size() == FemaleNames.size());

// "Via" fills three of the six places, so half of the addresses draw it and Piazza, Corso and
// Viale get one sixth each.
constexpr std::array StreetKinds = {"Via"sv, "Via"sv, "Via"sv, "Piazza"sv, "Corso"sv, "Viale"sv};
constexpr std::array Streets = {
    "Garibaldi"sv,
    "Giuseppe Mazzini"sv,
    "Roma"sv,
    "Cavour"sv,
    "Dante Alighieri"sv,
    "Vittorio Emanuele II"sv,
    "XX Settembre"sv,
    "Giacomo Matteotti"sv,
    "Guglielmo Marconi"sv,
    "Giuseppe Verdi"sv,
    "Alessandro Manzoni"sv,
    "Antonio Gramsci"sv,
    "IV Novembre"sv,
    "della Repubblica"sv,
    "dei Mille"sv,
    "San Francesco"sv,
    "Nazionale"sv,
    "Umberto I"sv,
    "Giacomo Leopardi"sv,
    "Giosuè Carducci"sv,
    "della Libertà"sv,
    "Trieste"sv,
    "Torino"sv,
    "Milano"sv,
};

// One city an address can be in; a record's postal code and its land-line prefix both come from
// the same City.
struct City
{
    std::string_view name;
    // Printed with %05d, so Roma's 118 becomes "00118" and codes below 10000 keep their leading
    // zeros.
    int cap;                   // the first postal code of the city
    // Codes are drawn from cap to cap + capSpread − 1 (Roma 00118 to 00199); it must be at least
    // 1, as the draw takes a remainder by it, and Lecce's 1 always gives 73100.
    int capSpread;             // how many codes follow it
    // A land-line number has ten digits in all, so "06" is followed by eight random digits and
    // "0832" by six.
    std::string_view areaCode; // of the land lines
};
constexpr std::array Cities = {
    City{"Roma"sv, 118, 82, "06"sv},       City{"Milano"sv, 20121, 42, "02"sv},
    City{"Napoli"sv, 80121, 27, "081"sv},  City{"Torino"sv, 10121, 35, "011"sv},
    City{"Palermo"sv, 90121, 26, "091"sv}, City{"Genova"sv, 16121, 38, "010"sv},
    City{"Bologna"sv, 40121, 21, "051"sv}, City{"Firenze"sv, 50121, 24, "055"sv},
    City{"Bari"sv, 70121, 11, "080"sv},    City{"Catania"sv, 95121, 11, "095"sv},
    City{"Venezia"sv, 30121, 54, "041"sv}, City{"Verona"sv, 37121, 21, "045"sv},
    City{"Padova"sv, 35121, 22, "049"sv},  City{"Trieste"sv, 34121, 30, "040"sv},
    City{"Brescia"sv, 25121, 15, "030"sv}, City{"Parma"sv, 43121, 5, "0521"sv},
    City{"Modena"sv, 41121, 5, "059"sv},   City{"Perugia"sv, 6121, 8, "075"sv},
    City{"Cagliari"sv, 9121, 14, "070"sv}, City{"Lecce"sv, 73100, 1, "0832"sv},
};

constexpr std::array MailDomains = {"gmail.com"sv,  "libero.it"sv,   "alice.it"sv,
                                    "tiscali.it"sv, "virgilio.it"sv, "yahoo.it"sv,
                                    "hotmail.it"sv, "outlook.it"sv,  "fastwebnet.it"sv};
// One of these followed by seven random digits, ten digits in all like a land line.
constexpr std::array MobilePrefixes = {"320"sv, "328"sv, "329"sv, "333"sv, "335"sv, "338"sv,
                                       "339"sv, "340"sv, "347"sv, "348"sv, "349"sv, "366"sv,
                                       "380"sv, "388"sv, "392"sv, "393"sv};

// One way of putting a name together; the simple ones are used up before the longer ones, as
// most people have one surname and one given name.
struct NameShape
{
    bool secondSurname;
    bool secondGivenName;

    // The names of this shape, counted as person() decodes them: 100 surnames, or 100 × 99 ordered
    // pairs, times two sexes of 40 names, or 40 × 39 ordered pairs. The four shapes give 8,000,
    // 312,000, 792,000 and 30,888,000 names, more than the 20,000,000 that main allows, and each
    // fits the uint32 that distinctNames keeps.
    std::uint64_t count() const
    {
        const std::uint64_t half = MaleNames.size();
        const std::uint64_t surnames =
            Surnames.size() * (secondSurname ? Surnames.size() - 1 : std::uint64_t(1));
        const std::uint64_t given = 2 * half * (secondGivenName ? half - 1 : std::uint64_t(1));
        return surnames * given;
    }
};
constexpr std::array Shapes = {NameShape{false, false}, NameShape{false, true},
                               NameShape{true, false}, NameShape{true, true}};

struct Person
{
    // The full name as stored, with the surnames first and the given names after, e.g. "Rossi
    // Giuseppina".
    std::string nome;
    // Only the first given name and the first surname, for the e-mail address; both view the
    // constant lists, so they stay valid after the Person is gone.
    std::string_view given;
    std::string_view surname;
};

// The combination number k of a shape as a person; different k give different names.
Person person(const NameShape &shape, std::uint64_t k)
{
    const std::uint64_t half = MaleNames.size();
    // The lowest bit picks the sex. For shape {false,false} and k = 5: odd, so female; k becomes
    // 2, given 2 is "Giuseppina", k becomes 0, surname 0 is "Rossi", giving "Rossi Giuseppina".
    const auto &names = (k % 2) ? FemaleNames : MaleNames;
    k /= 2;
    const std::uint64_t given = k % half;
    k /= half;
    std::uint64_t second = 0;
    if (shape.secondGivenName) {
        // A value from 0 to 38 is moved up by one from `given` on, so it never equals the first
        // name and each value still maps to one name; with given 2, a 2 becomes 3.
        second = k % (half - 1);
        k /= half - 1;
        if (second >= given)
            ++second;
    }
    const std::uint64_t surname = k % Surnames.size();
    k /= Surnames.size();
    Person p{std::string(Surnames[surname]), names[given], Surnames[surname]};
    if (shape.secondSurname) {
        // Skips the first surname in the same way, over the 99 others; nothing is decoded after
        // this digit, so k is not divided again.
        std::uint64_t other = k % (Surnames.size() - 1);
        if (other >= surname)
            ++other;
        p.nome += ' ';
        p.nome += Surnames[other];
    }
    p.nome += ' ';
    p.nome += names[given];
    if (shape.secondGivenName) {
        p.nome += ' ';
        p.nome += names[second];
    }
    return p;
}

// The part of a name that can go into an e-mail address: lower case, no accents, no spaces or
// apostrophes.
void appendForMail(std::string &out, std::string_view word)
{
    for (std::size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c == 0xC3 && i + 1 < word.size()) {
            // The accented vowels of the lists above (à è é ì ò ù) keep their vowel.
            const unsigned char next = static_cast<unsigned char>(word[++i]);
            out += next == 0xA0   ? 'a'
                   : next <= 0xA9 ? 'e'
                   : next == 0xAC ? 'i'
                   : next == 0xB2 ? 'o'
                                  : 'u';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // OR with 0x20 lowers an ASCII capital and leaves a lower-case letter as it is; any
            // other byte, such as the space of "De Luca" or the apostrophe of "D'Angelo", is
            // dropped.
            out += static_cast<char>(c | 0x20);
        }
    }
}

// All randomness goes through one engine with a fixed seed, so the records depend only on N and on
// the order and number of draws; adding, removing or reordering a draw changes every record after
// it.
class Generator
{
public:
    // The engine's output modulo n; n must not be 0.
    std::uint64_t below(std::uint64_t n) { return engine_() % n; }
    template <typename Array> auto pick(const Array &a) { return a[below(a.size())]; }
    void digits(std::string &out, int count)
    {
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('0' + below(10));
    }

private:
    // mt19937_64 gives the same sequence everywhere for the same seed.
    std::mt19937_64 engine_{20240611};
};

// N different names, the simplest shapes first, in a random order.
std::vector<std::pair<int, std::uint32_t>> distinctNames(std::uint64_t n, Generator &random)
{
    std::vector<std::pair<int, std::uint32_t>> chosen;
    chosen.reserve(n);
    // Whole shapes are taken while they fit; the first that does not fit gives a random subset and
    // fills `chosen`, which ends the loop. For n = 10,000, all 8,000 names of the first shape are
    // taken, plus 2,000 of the 312,000 of the second.
    for (int s = 0; s < int(Shapes.size()) && chosen.size() < n; ++s) {
        const std::uint64_t available = Shapes[s].count();
        const std::uint64_t wanted = std::min<std::uint64_t>(available, n - chosen.size());
        if (wanted == available) {
            for (std::uint64_t k = 0; k < available; ++k)
                chosen.emplace_back(s, std::uint32_t(k));
        } else {
            // A random part of this shape: the first `wanted` of a partial shuffle.
            std::vector<std::uint32_t> all(available);
            for (std::uint64_t k = 0; k < available; ++k)
                all[k] = std::uint32_t(k);
            // A partial Fisher–Yates shuffle: each step swaps position k with a random position
            // from k on, so the first `wanted` entries are a uniform sample with no repeats.
            for (std::uint64_t k = 0; k < wanted; ++k)
                std::swap(all[k], all[k + random.below(available - k)]);
            for (std::uint64_t k = 0; k < wanted; ++k)
                chosen.emplace_back(s, all[k]);
        }
    }
    // A full Fisher–Yates shuffle, so the inserts follow neither the shapes nor the combination
    // numbers.
    for (std::uint64_t k = chosen.size(); k > 1; --k)
        std::swap(chosen[k - 1], chosen[random.below(k)]);
    return chosen;
}

struct SqliteCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
// `insert` is declared after `db`, so the statement is finalized before the connection closes.
struct StatementFinalizer
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

// The insert step ends in SQLITE_DONE; any other code, SQLITE_ROW included, throws with the
// connection's last message.
void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The open has no SQLITE_OPEN_CREATE, so the file and its Rubrica table must already exist, which
// is why main calls Database::create first. All records go in one transaction, committed only at
// the end.
void fill(const QString &path, std::uint64_t count)
{
    sqlite3 *raw = nullptr;
    const int opened =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // sqlite3_open_v2 can hand back a connection even when it fails, so it is owned before check
    // runs and can supply the error message.
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    check(opened, db.get());
    // A file made from nothing needs no protection from a crash half way; the index is filled
    // in name order at random, so it wants a large cache.
    check(sqlite3_exec(db.get(), "PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; BEGIN",
                       nullptr, nullptr, nullptr),
          db.get());
    sqlite3_stmt *rawInsert = nullptr;
    check(sqlite3_prepare_v2(db.get(),
                             "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", "
                             "NomeChiave) VALUES (?1, ?2, ?3, ?4, ?5)",
                             -1, &rawInsert, nullptr),
          db.get());
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> insert(rawInsert);

    // Shared by distinctNames and add, so names and fields come from one sequence in a fixed
    // order.
    Generator random;
    // About one name in fifty is somebody else's too.
    const std::uint64_t repeated = count / 50;
    // For count = 1,000, repeated is 20, so there are 980 distinct names plus 20 records that
    // reuse them, 1,000 in all; below 50 records nothing repeats.
    const auto names = distinctNames(count - repeated, random);
    // Each entry is an index into names; an index drawn twice gives that name three records.
    std::vector<std::uint32_t> repeatAt(repeated);
    for (auto &at : repeatAt)
        at = std::uint32_t(random.below(names.size()));
    // Sorted so that the insert loop can consume the repeats with one forward cursor, nextRepeat.
    std::sort(repeatAt.begin(), repeatAt.end());

    // Reused for every record; their text must stay unchanged until sqlite3_step, as it is bound
    // with SQLITE_STATIC.
    std::string address, phone, mail;
    std::size_t nextRepeat = 0;
    // The two records of a namesake pair get separate draws, so they differ in address, phone and
    // mail.
    auto add = [&](const std::pair<int, std::uint32_t> &which) {
        const Person p = person(Shapes[which.first], which.second);
        const City &city = random.pick(Cities);
        address.assign(random.pick(StreetKinds));
        address += ' ';
        address += random.pick(Streets);
        address += ' ';
        address += std::to_string(1 + random.below(180));
        // Large enough for five digits and the terminator; the largest code drawn, Catania's
        // 95131, has five digits.
        char cap[8];
        std::snprintf(cap, sizeof cap, "%05d",
                      city.cap + int(random.below(std::uint64_t(city.capSpread))));
        address += ", ";
        address += cap;
        address += ' ';
        address += city.name;

        if (random.below(10) < 6) {
            phone.assign(random.pick(MobilePrefixes));
            phone += ' ';
            random.digits(phone, 7);
        } else {
            phone.assign(city.areaCode);
            phone += ' ';
            random.digits(phone, int(10 - city.areaCode.size()));
        }

        mail.clear();
        appendForMail(mail, p.given);
        mail += random.below(2) ? '.' : '_';
        appendForMail(mail, p.surname);
        // Three draws in ten add a number from 0 to 99 before the @.
        if (random.below(10) < 3)
            mail += std::to_string(random.below(100));
        mail += '@';
        mail += random.pick(MailDomains);

        sqlite3_stmt *s = insert.get();
        sqlite3_bind_text(s, 1, p.nome.data(), int(p.nome.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, address.data(), int(address.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 3, phone.data(), int(phone.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 4, mail.data(), int(mail.size()), SQLITE_STATIC);
        // The key the program writes beside each name, as in a book it made itself.
        const QByteArray key =
            NameKey::fold(QString::fromUtf8(p.nome.data(), qsizetype(p.nome.size()))).toUtf8();
        // `key` lives until the lambda ends, past the step, as SQLITE_STATIC requires.
        sqlite3_bind_text(s, 5, key.constData(), int(key.size()), SQLITE_STATIC);
        check(sqlite3_step(s), db.get());
        // Readies the statement for the next record; the next bindings replace these.
        sqlite3_reset(s);
    };
    // Each name is added once, then once more for each time its index is in repeatAt, for
    // names.size() + repeated = count records.
    for (std::size_t i = 0; i < names.size(); ++i) {
        add(names[i]);
        // The namesake comes later, so it is added after the first one.
        while (nextRepeat < repeatAt.size() && repeatAt[nextRepeat] == i) {
            add(names[i]);
            ++nextRepeat;
        }
    }
    insert.reset();
    check(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
}

// Exit code 2, the one main also gives when the book cannot be created.
int usage()
{
    std::cerr << "Uso: agenda-bench-data NUMERO_DI_RECORD FILE\n"
                 "  crea FILE (che non deve esistere) con NUMERO_DI_RECORD nomi inventati,\n"
                 "  sempre gli stessi per lo stesso numero.\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return usage();
    std::uint64_t count = 0;
    const std::string_view number(argv[1]);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // from_chars takes only unsigned decimal digits; the end check refuses trailing text such as
    // "100k", and 0 or more than 20,000,000 is refused as well.
    if (error != std::errc() || end != number.data() + number.size() || count < 1 ||
        count > 20'000'000)
        return usage();
    const QString path = QFile::decodeName(argv[2]);
    try {
        Database::create(path);
    } catch (const StoreError &e) {
        std::cerr << "agenda-bench-data: " << argv[2] << ": " << e.Description().toStdString()
                  << '\n';
        return 2;
    }
    try {
        // When the catch runs, unwinding has already closed the connection inside fill, so the
        // file can be removed.
        fill(path, count);
    } catch (const std::exception &e) {
        // Half a file would pass for a whole one next time.
        QFile::remove(path);
        std::cerr << "agenda-bench-data: " << argv[2] << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
