// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The captions that make up the editing mode, compared exactly and with case.
inline const QString AddCaption = QStringLiteral("Aggiungi");
inline const QString EditCaption = QStringLiteral("Modifica");
inline const QString CancelCaption = QStringLiteral("Annulla");

// What "Salva" says when the store refuses a record without a name.
inline const QString MissingNameText =
    QStringLiteral("Inserimento obbligatorio del dato nel campo Nome.");

// What precedes the reason when a record could not be saved.
inline const QString NotSavedText = QStringLiteral("Il record non è stato salvato.");
