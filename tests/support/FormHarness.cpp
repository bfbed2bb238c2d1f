// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormHarness.h"

#include <QtTest>

// agenda and dialogs are declared before form, so both already exist when the window is built on
// them.
FormHarness::FormHarness(const QList<QStringList> &records)
    : agenda(records), form(std::make_unique<Form1>(dialogs, agenda.folder()))
{
    // The window is shown only after a successful load; it is then waited on until exposed, so
    // that later clicks and keys reach it.
    loaded = form->load();
    if (loaded) {
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowExposed(form.get());
    }
}

bool FormHarness::click(const char *name) const
{
    // A missing, hidden or disabled control gives false with no click, so a test can check whether
    // the user could click it.
    QWidget *widget = control(name);
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return false;
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    return true;
}

void FormHarness::type(const char *name, const QString &text) const
{
    QLineEdit *edit = box(name);
    edit->setFocus();
    // Selecting all first makes the typed keys replace the old text. For empty text a single
    // Backspace clears the selection, since typing nothing would leave it unchanged.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

QStringList FormHarness::shown() const
{
    return {box("Text1")->text(), box("Text2")->text(), box("Text3")->text(), box("Text4")->text()};
}

QString FormHarness::mode() const
{
    return control<QPushButton>("Command2")->text() + QLatin1Char('|') +
           control<QPushButton>("Command3")->text() + QLatin1Char('|') +
           (control<QPushButton>("Command6")->isVisible() ? QStringLiteral("shown")
                                                          : QStringLiteral("hidden"));
}
