-- The address book: one table. NomeChiave holds Nome folded for comparing (no letter case, no
-- accents), filled by the program; its index gives the walk order (ties in the order the
-- records were added, by rowid) and finds a name whatever its case and accents. Rows another
-- program adds without it get it when the program next opens the book.
CREATE TABLE Rubrica (
    Nome TEXT COLLATE NOCASE NOT NULL CHECK (Nome <> ''),
    Indirizzo TEXT,
    Telefono TEXT,
    "e-Mail" TEXT,
    NomeChiave TEXT
);
CREATE INDEX Nome ON Rubrica (Nome);
CREATE INDEX NomeChiave ON Rubrica (NomeChiave COLLATE BINARY);
