// SPDX-License-Identifier: GPL-3.0-or-later
// The window's look: every control in its place, the fixed client area, colours, fonts, focus
// order, keys that press nothing, and the background picture drawn unscaled.
#include "support/FormHarness.h"

#include <QLabel>
#include <QtTest>

class LayoutTest : public QObject
{
    Q_OBJECT
private slots:
    // One row per control on the window: its object name, the class it must inherit, the text it
    // should show, its exact geometry and whether it is visible at start. Visibility defaults to
    // true, so only Salva passes false.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("visible");
        const auto row = [](const char *name, const char *kind, const char *text, QRect rect,
                            bool visible = true) {
            // The row's tag is the control's name, so a failure names the control. The text is
            // decoded as UTF-8 because the Italian captions are stored as plain C strings.
            QTest::newRow(name) << name << kind << QString::fromUtf8(text) << rect << visible;
        };
        // The picture has no text, so `controls` skips both its accessible-name check and its
        // label-text check.
        row("Picture1", "QLabel", "", {32, 24, 32, 32});
        row("Label1", "QLabel", "QuindoloAgenda elettronica", {72, 32, 265, 33});
        row("Label6", "QLabel", "About", {416, 8, 33, 17});
        row("Data1", "NavigatorBar", "Agenda", {32, 72, 412, 23});
        row("Label2", "QLabel", "Nome:", {24, 112, 33, 17});
        // For a text box the text column is not shown text but the accessible name, which repeats
        // the caption of the label beside it.
        row("Text1", "QLineEdit", "Nome:", {72, 104, 369, 25});
        row("Label3", "QLabel", "Indirizzo:", {24, 144, 49, 17});
        row("Text2", "QLineEdit", "Indirizzo:", {72, 136, 369, 25});
        row("Label4", "QLabel", "Telefono:", {24, 176, 49, 17});
        row("Text3", "QLineEdit", "Telefono:", {72, 168, 145, 25});
        row("Label5", "QLabel", "e-Mail:", {256, 176, 41, 17});
        row("Text4", "QLineEdit", "e-Mail:", {296, 168, 145, 25});
        row("Command1", "QPushButton", "Trova", {24, 216, 81, 25});
        row("Command2", "QPushButton", "Aggiungi", {136, 216, 81, 25});
        row("Command3", "QPushButton", "Modifica", {248, 216, 81, 25});
        row("Command4", "QPushButton", "Elimina", {360, 216, 81, 25});
        row("Command5", "QPushButton", "Aggiorna", {24, 264, 81, 25});
        row("Command6", "QPushButton", "Salva", {248, 264, 81, 25}, false);
        row("Command7", "QPushButton", "Esci", {360, 264, 81, 25});
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        QFETCH(bool, visible);
        // One stored record, Anna, so the window opens on a record rather than on an empty book.
        FormHarness h({{"Anna"}});
        QWidget *control = h.control(qPrintable(name));
        QVERIFY(control);
        // `inherits` matches the class name in the row, so the name must equal the meta-object
        // class name exactly.
        QVERIFY(control->inherits(qPrintable(kind)));
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->isVisible(), visible);
        QVERIFY(control->isEnabled());
        // Every control tells a screen reader what it is.
        if (!text.isEmpty())
            QCOMPARE(control->accessibleName(), text);
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), text);
            // Neither flag may be set: otherwise Enter in a text box would press a button, which
            // `enterAndEscInATextBoxPressNothing` rules out.
            QVERIFY(!button->isDefault() && !button->autoDefault());
        } else if (auto *label = qobject_cast<QLabel *>(control); label && name != "Picture1") {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        }
    }

    void windowCaptionSizeColoursAndFonts()
    {
        FormHarness h({{"Anna"}});
        QCOMPARE(h.form->windowTitle(), WindowCaption);
        QCOMPARE(h.form->size(), QSize(454, 321));
        // Equal minimum and maximum sizes fix the window at 454 by 321.
        QCOMPARE(h.form->minimumSize(), h.form->maximumSize()); // the user cannot resize it
        QVERIFY(!h.form->windowIcon().isNull());
        QVERIFY(h.form->windowIcon().availableSizes().contains(QSize(16, 16)));
        for (const char *name : {"Label1", "Label2", "Label3", "Label4", "Label5"})
            QCOMPARE(h.control(name)->palette().color(QPalette::Window), QColor(192, 192, 255));
        QCOMPARE(h.control("Label6")->palette().color(QPalette::Window), QColor(255, 255, 255));
        QCOMPARE(h.control("Picture1")->palette().color(QPalette::Window), QColor(224, 224, 224));
        const QFont title = h.control("Label1")->font();
        QCOMPARE(title.family(), QStringLiteral("Arial"));
        // Exact fractional point sizes are compared, so a rounded 14 or 8 fails.
        QCOMPARE(title.pointSizeF(), 14.25);
        QVERIFY(title.bold());
        const QFont about = h.control("Label6")->font();
        QCOMPARE(about.family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(about.pointSizeF(), 8.25);
        QVERIFY(about.bold() && !about.italic() && !about.underline() && !about.strikeOut());
        QCOMPARE(h.control("Data1")->focusPolicy(), Qt::NoFocus);
        // These three controls refuse focus, which keeps them out of the Tab cycle checked below.
        QCOMPARE(h.control("Data1First")->focusPolicy(), Qt::NoFocus);
        QCOMPARE(h.control("Picture1")->focusPolicy(), Qt::NoFocus);
    }

    void tabCycle_data()
    {
        QTest::addColumn<bool>("salvaShown");
        QTest::addColumn<bool>("backwards");
        // Each cycle starts and ends on Text1, so its length minus one is the number of key
        // presses in one full lap.
        QTest::addColumn<QStringList>("cycle");
        const QStringList withoutSalva = {"Text1",    "Text3",    "Text4",    "Command1",
                                          "Command2", "Command3", "Command4", "Command5",
                                          "Command7", "Text2",    "Text1"};
        QStringList withSalva = withoutSalva;
        // Salva is placed before Esci. The list grows from 11 to 12 names, which makes 11 presses.
        withSalva.insert(withSalva.indexOf("Command7"), "Command6");
        // Shift+Tab walks the same lap backwards: Text1, Text2, Command7, and so on back to Text1.
        QStringList reversed(withoutSalva.crbegin(), withoutSalva.crend());
        QTest::newRow("Tab") << false << false << withoutSalva;
        QTest::newRow("Shift+Tab") << false << true << reversed;
        QTest::newRow("Tab with Salva shown") << true << false << withSalva;
    }
    void tabCycle()
    {
        QFETCH(bool, salvaShown);
        QFETCH(bool, backwards);
        QFETCH(QStringList, cycle);
        FormHarness h({{"Anna"}});
        // Without an active window, focusWidget would be null and the key clicks would have
        // nowhere to go.
        QApplication::setActiveWindow(h.form.get());
        QCOMPARE(QApplication::focusWidget(), h.control("Text1")); // focus starts in Nome
        if (salvaShown) {
            // Aggiungi shows Salva and may move focus, so focus is put back on Text1 to start the
            // lap from the same place.
            QVERIFY(h.click("Command2"));
            h.box("Text1")->setFocus();
        }
        QStringList visited{QApplication::focusWidget()->objectName()};
        // The loop starts at 1 because the starting widget is already in `visited`.
        for (int i = 1; i < cycle.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, cycle);
    }

    void enterAndEscInATextBoxPressNothing()
    {
        FormHarness h({{"Anna"}});
        QVERIFY(h.click("Command3"));
        h.type("Text2", QStringLiteral("Via Nuova"));
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(h.box("Text2"), key);
        VERIFY_BOXES(h.dialogs);
        // The window stays in its editing look, so none of the three keys cancelled or saved
        // anything.
        QCOMPARE(h.mode(), QStringLiteral("Aggiungi|Annulla|shown"));
        QCOMPARE(h.box("Text2")->text(), QStringLiteral("Via Nuova"));
        // The stored address of Anna is still empty, so Enter did not save the typing.
        QCOMPARE(h.agenda.rows()[0][1], QString());
    }

    void backgroundIsDrawnUnscaledFromTheTopLeftCorner()
    {
        FormHarness h({{"Anna"}});
        const QImage window = h.form->grab().toImage();
        const QImage picture(QStringLiteral(":/assets/background.jpg"));
        // The picture is larger than the window. Unscaled means window pixel (x, y) equals picture
        // pixel (x, y).
        QCOMPARE(picture.size(), QSize(1024, 768));
        QCOMPARE(window.size(), QSize(454, 321));
        // The band below the buttons holds no control: it is the picture, pixel for pixel,
        // down to the picture's (453, 320) at the bottom-right corner.
        for (int y = 295; y < 321; ++y) {
            // This compares 26 rows of 454 pixels each, 11,804 pixels in all.
            for (int x = 0; x < 454; ++x)
                QCOMPARE(window.pixelColor(x, y), picture.pixelColor(x, y));
        }
        QCOMPARE(window.pixelColor(2, 2), picture.pixelColor(2, 2));
        // The icon box is grey where the icon is transparent.
        QCOMPARE(window.pixelColor(32, 24), QColor(224, 224, 224));
        // Only `rgb()` is compared, so alpha is ignored at this point.
        QCOMPARE(window.pixelColor(100, 20).rgb(), picture.pixelColor(100, 20).rgb());
    }
};

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
