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
-- The book's own identity, one random UUID, made with the book.
CREATE TABLE Agenda (Id TEXT NOT NULL);
