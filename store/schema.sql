-- The address book: one table. NomeChiave holds Nome folded for comparing (no letter case, no
-- accents), filled by the program; its index gives the walk order (ties in the order the
-- records were added, by rowid) and finds a name whatever its case and accents. Rows another
-- program adds without it get it when the program next opens the book.
-- UID is each record's own identity, which a rowid is not (VACUUM may renumber rowids, and a
-- deleted row's may come back): what lies outside the table refers to a record by it. Rows
-- another program adds without one get it with their NomeChiave.
CREATE TABLE Rubrica (
    Nome TEXT COLLATE NOCASE NOT NULL CHECK (Nome <> ''),
    Indirizzo TEXT,
    Telefono TEXT,
    "e-Mail" TEXT,
    NomeChiave TEXT,
    UID TEXT
);
CREATE INDEX Nome ON Rubrica (Nome);
CREATE INDEX NomeChiave ON Rubrica (NomeChiave COLLATE BINARY);
CREATE UNIQUE INDEX RubricaUID ON Rubrica (UID);
-- What a contact brought beside the four fields, kept with its record as vCard properties (one
-- content line each, in their order in the card): all of a record's in one row, keyed by the
-- record's UID. Righe holds each line as: the field (0 none, 1 Nome ... 4 e-Mail, 5 the
-- structured name, kept while Nome is as it came) it gave its text, its vCard version (3 or 4),
-- then that text and the line, each as its length in bytes, a colon and its UTF-8 bytes; so a
-- change of the field rewrites the line. A rowid table: a rich card's row runs to kilobytes,
-- and SQLite advises WITHOUT ROWID only for rows under about a twentieth of a page.
CREATE TABLE Dettagli (
    UID TEXT PRIMARY KEY NOT NULL,
    Righe TEXT NOT NULL
);
-- The book's own identity, one random UUID, made with the book.
CREATE TABLE Agenda (Id TEXT NOT NULL);
