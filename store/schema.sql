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
-- content line each, in its place in the card), keyed by the record's UID. Campo names the
-- field (1 Nome ... 4 e-Mail) a line gave its text, Testo, so a change of that field rewrites
-- the line; 5 marks the structured name, kept while Nome is as it came.
CREATE TABLE Dettagli (
    UID TEXT NOT NULL,
    Posto INTEGER NOT NULL,
    Campo INTEGER NOT NULL DEFAULT 0,
    Testo TEXT,
    Riga TEXT NOT NULL,
    Versione INTEGER NOT NULL DEFAULT 3,
    PRIMARY KEY (UID, Posto)
) WITHOUT ROWID;
-- The book's own identity, one random UUID, made with the book.
CREATE TABLE Agenda (Id TEXT NOT NULL);
