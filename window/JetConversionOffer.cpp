// SPDX-License-Identifier: GPL-3.0-or-later
#include "JetConversionOffer.h"

#include "../conversion/JetConversion.h"
#include "../store/StoreError.h"
#include "Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

JetConversionOffer::JetConversionOffer(Dialogs &dialogs, QWidget *window)
    : dialogs_(dialogs), window_(window)
{
}

bool JetConversionOffer::run(const QString &path)
{
    // Built from the path alone; when needed() says there is nothing to convert, the book opens at
    // once without any question.
    JetConversion conversion(path);
    if (!conversion.needed())
        return true;
    const QString file = QDir::toNativeSeparators(path);
    // Only the file name of the backup is shown, since it lies beside the original, whose full
    // native path is already in the message.
    const QString backup = QFileInfo(conversion.backupPath()).fileName();
    // Any answer but Yes leaves the file untouched and keeps the book from opening.
    if (dialogs_.MsgBox(QStringLiteral("Il file \"%1\" è un'agenda nel formato Jet/Access di un "
                                       "programma precedente.\n\nConvertirla nel formato di "
                                       "questo programma? L'originale resterà intatto accanto, "
                                       "con il nome \"%2\".")
                            .arg(file, backup),
                        Dialogs::Question + Dialogs::YesNo) != Dialogs::Yes)
        return false;

    // Shown only when the conversion lasts long enough to be worth watching; it cannot be
    // cancelled, as the conversion is short and safe to kill at any point.
    // Like the question, in the screen's centre while the window is not shown yet.
    QProgressDialog progress(QStringLiteral("Conversione dell'agenda in corso..."), QString(), 0, 0,
                             window_ && window_->isVisible() ? window_ : nullptr);
    progress.setWindowTitle(QCoreApplication::applicationName());
    progress.setWindowModality(Qt::ApplicationModal);
    // Under half a second of work no window appears at all.
    progress.setMinimumDuration(500);
    // Without this, the dialog would reset and hide itself when the value reaches the maximum,
    // before close() is called.
    progress.setAutoReset(false);
    JetConversion::Result result;
    try {
        // QProgressDialog counts in int, so both numbers are clamped to INT_MAX; a total of
        // 3,000,000,000 becomes 2,147,483,647. The maximum is set before the value so the value
        // never falls outside the range.
        result = conversion.run([&progress](qint64 done, qint64 total) {
            progress.setMaximum(int(qMin<qint64>(total, INT_MAX)));
            progress.setValue(int(qMin<qint64>(done, INT_MAX)));
        });
    } catch (const StoreError &error) {
        // Closed before the error box so the box does not sit under a progress window that is
        // still showing.
        progress.close();
        dialogs_.MsgBox(QStringLiteral("Impossibile convertire l'agenda \"%1\".\n\n%2\n\nIl file "
                                       "originale non è stato modificato.")
                            .arg(file, error.Description()),
                        Dialogs::Critical);
        return false;
    }
    progress.close();

    // The report names the backup from the result, not the one computed before the question.
    QString text = QStringLiteral("Agenda convertita: %1 contatti.\n\nL'originale è conservato "
                                  "accanto, con il nome \"%2\".")
                       .arg(result.rows)
                       .arg(QFileInfo(result.backupPath).fileName());
    // Zero nameless contacts adds nothing; one gets the singular wording; more name the first two
    // placeholders as examples.
    if (result.nameless == 1)
        text += QStringLiteral("\n\n1 contatto non aveva un nome: ora si chiama \"%1\". "
                               "Cercarlo con Trova e correggerlo.")
                    .arg(JetConversion::placeholderName(1));
    else if (result.nameless > 1)
        text += QStringLiteral("\n\n%1 contatti non avevano un nome: ora si chiamano \"%2\", "
                               "\"%3\" e così via. Cercarli con Trova e correggerli.")
                    .arg(result.nameless)
                    .arg(JetConversion::placeholderName(1), JetConversion::placeholderName(2));
    dialogs_.MsgBox(text, Dialogs::Information);
    return true;
}
