#pragma once

#include <QString>

// The captions that make up the editing mode, compared exactly and with case.
inline const QString AddCaption = QStringLiteral("Aggiungi");
inline const QString EditCaption = QStringLiteral("Modifica");
inline const QString CancelCaption = QStringLiteral("Annulla");
