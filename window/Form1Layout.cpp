// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoundTextBox.h"
#include "ClickableLabel.h"
#include "Form1.h"
#include "NavigatorBar.h"
#include "ProgramLook.h"
#include "Twips.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// This is the same colour that Form1::paintEvent fills behind the picture, so labels painted with
// it match the bare client area.
const QColor WindowColour(192, 192, 255); // 0x00FFC0C0
const QColor AboutColour(255, 255, 255);
const QColor IconBoxColour(224, 224, 224);

const QString MakerSite = QStringLiteral("www.quindolo.example");

// Auto-fill makes the widget paint its own Window colour instead of showing the background
// picture. The text colour is taken from the style's button text so it stays readable on that
// colour.
void paintBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ButtonText));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Controls have fixed pixel geometry and no layout; the object name lets each one be found by the
// name the design gives it.
template <typename Control>
Control *place(Control *control, const char *name, const QRect &geometry)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

// A label's accessible name is its visible text.
QLabel *label(QWidget *form, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = place(new QLabel(text, form), name, geometry);
    label->setAccessibleName(text);
    // Labels paint their own colour over the background picture, as the design gives it.
    paintBackground(label, WindowColour);
    return label;
}

QPushButton *button(QWidget *form, const char *name, const QString &caption, const QRect &geometry)
{
    auto *button = place(new QPushButton(caption, form), name, geometry);
    button->setAccessibleName(caption);
    // No default button: Enter in a text box presses nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// A text box has no text of its own to announce, so it is given the caption of the label beside
// it.
BoundTextBox *textBox(QWidget *form, const char *name, const QString &dataField,
                      const QString &accessibleName, const QRect &geometry)
{
    auto *box = place(new BoundTextBox(dataField, form), name, geometry);
    box->setAccessibleName(accessibleName);
    return box;
}

} // namespace

// Called by the constructor before connectHandlers and the binding of the four boxes, which use
// every control pointer set here.
void Form1::createControls()
{
    // The caption is the program name, then 15 spaces, then "By " and the maker's site; Caption()
    // later hands this text to the record commands' boxes as their title.
    setWindowTitle(QStringLiteral("QuindoloAgenda Elettronica") + QString(15, QLatin1Char(' ')) +
                   QStringLiteral("By ") + MakerSite);
    // Two sizes let the window system pick the one it draws, in the title bar or in a task list.
    QIcon icon;
    icon.addFile(QStringLiteral(":/assets/icon32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/assets/icon16.png"), QSize(16, 16));
    setWindowIcon(icon);
    // The window's default font is the small sans serif of the design.
    QFont defaultFont(ProgramLook::formFamily());
    defaultFont.setPointSizeF(8.25);
    setFont(defaultFont);
    background_ = QPixmap(QStringLiteral(":/assets/background.jpg"));
    // A fixed client area; nothing in it moves or adapts.
    setFixedSize(twipsRect(0, 0, 6810, 4815).size());

    // Created in tab order, so the focus chain follows the design's tab indexes.
    Text1 = textBox(this, "Text1", QStringLiteral("Nome"), QStringLiteral("Nome:"),
                    twipsRect(1080, 1560, 5535, 375));
    // Text2 is not made here even though it sits between Text1 and Text3 on screen; it comes last
    // in the tab order and so is made last.
    Text3 = textBox(this, "Text3", QStringLiteral("Telefono"), QStringLiteral("Telefono:"),
                    twipsRect(1080, 2520, 2175, 375));
    Text4 = textBox(this, "Text4", QStringLiteral("e-Mail"), QStringLiteral("e-Mail:"),
                    twipsRect(4440, 2520, 2175, 375));
    Command1 = button(this, "Command1", QStringLiteral("Trova"), twipsRect(360, 3240, 1215, 375));
    Command2 =
        button(this, "Command2", QStringLiteral("Aggiungi"), twipsRect(2040, 3240, 1215, 375));
    Command3 =
        button(this, "Command3", QStringLiteral("Modifica"), twipsRect(3720, 3240, 1215, 375));
    Command4 =
        button(this, "Command4", QStringLiteral("Elimina"), twipsRect(5400, 3240, 1215, 375));
    Command5 =
        button(this, "Command5", QStringLiteral("Aggiorna"), twipsRect(360, 3960, 1215, 375));
    Command6 = button(this, "Command6", QStringLiteral("Salva"), twipsRect(3720, 3960, 1215, 375));
    Command7 = button(this, "Command7", QStringLiteral("Esci"), twipsRect(5400, 3960, 1215, 375));
    Text2 = textBox(this, "Text2", QStringLiteral("Indirizzo"), QStringLiteral("Indirizzo:"),
                    twipsRect(1080, 2040, 5535, 375));
    // Salva stays in the tab chain but is hidden, and the focus chain passes over hidden widgets.
    Command6->setVisible(false);
    // These 11 widgets give 10 setTabOrder calls, one for each neighbouring pair, the last being
    // Command7 to Text2.
    QWidget *tabChain[] = {Text1,    Text3,    Text4,    Command1, Command2, Command3,
                           Command4, Command5, Command6, Command7, Text2};
    for (std::size_t i = 0; i + 1 < std::size(tabChain); ++i)
        setTabOrder(tabChain[i], tabChain[i + 1]);

    // The icon box shows the program icon on grey; it takes no focus and has no border.
    Picture1 = place(new QLabel(this), "Picture1", twipsRect(480, 360, 480, 480));
    // The icon box shows the same 32-pixel picture as the window icon; top-left alignment keeps it
    // at the box's corner.
    Picture1->setPixmap(QPixmap(QStringLiteral(":/assets/icon32.png")));
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setAccessibleName(QStringLiteral("Icona del programma"));
    paintBackground(Picture1, IconBoxColour);

    Label1 = label(this, "Label1", QStringLiteral("QuindoloAgenda elettronica"),
                   twipsRect(1080, 480, 3975, 495));
    // Only the title label uses the larger bold face; all other controls inherit the window's
    // default font.
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPointSizeF(14.25);
    titleFont.setBold(true);
    Label1->setFont(titleFont);

    // A click on this label reaches Label6_Click through connectHandlers, which runs it like a
    // button's handler.
    Label6 = place(new ClickableLabel(QStringLiteral("About"), this), "Label6",
                   twipsRect(6240, 120, 495, 255));
    Label6->setAccessibleName(QStringLiteral("About"));
    paintBackground(Label6, AboutColour);
    QFont aboutFont(QStringLiteral("MS Sans Serif"));
    aboutFont.setPointSizeF(8.25);
    aboutFont.setBold(true);
    Label6->setFont(aboutFont);

    // The navigator carries the data control's design name "Data1" as its object name, and its
    // caption reads "Agenda".
    navigator_ = place(new NavigatorBar(QStringLiteral("Agenda"), this), "Data1",
                       twipsRect(480, 1080, 6180, 345));

    // The four field labels are placed after the text boxes, so without the raise below they would
    // sit on top of any box they overlap.
    Label2 = label(this, "Label2", QStringLiteral("Nome:"), twipsRect(360, 1680, 495, 255));
    Label3 = label(this, "Label3", QStringLiteral("Indirizzo:"), twipsRect(360, 2160, 735, 255));
    Label4 = label(this, "Label4", QStringLiteral("Telefono:"), twipsRect(360, 2640, 735, 255));
    Label5 = label(this, "Label5", QStringLiteral("e-Mail:"), twipsRect(3840, 2640, 615, 255));
    // Where a field label reaches under its text box, the box is drawn over it.
    for (QWidget *box : {Text1, Text2, Text3, Text4})
        box->raise();
    // The cursor starts in the name box when the window first shows.
    Text1->setFocus();
}
