-- The address book: one table, one index. Nome compares without letter case, so the
-- index gives the walk order (ties in the order the records were added, by rowid) and
-- an exact lookup that ignores case.
CREATE TABLE Rubrica (
    Nome TEXT COLLATE NOCASE NOT NULL CHECK (Nome <> ''),
    Indirizzo TEXT,
    Telefono TEXT,
    "e-Mail" TEXT
);
CREATE INDEX Nome ON Rubrica (Nome);
