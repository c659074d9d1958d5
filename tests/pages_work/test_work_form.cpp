// The work screen's form as built: the widgets, where they lie, how they
// look before the page logic first draws them.
#include "schermataDiLavoro.h"
#include "ui_schermataDiLavoro.h"
#include "worktest.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace worktest;

namespace {

// Compared character for character, line breaks included. The alpha of 0 leaves the button's
// inside unfilled, so labels beneath it still show: erroriButton comes after erroriLabel and
// erroriValueLabel in the stacking order and overlaps both.
const char kFrame[] = "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);\nborder: 3px solid rgb(252, 240, 216);";
// Ends in a line break. The sheets of tamburoLabel and posterioreLabel have the same declarations
// without it, so the style table spells them out instead of using this constant.
const char kCaption[] = "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);\n";
// The quotes around Red are part of the expected sheet; removing them here breaks the match.
const char kValue[] = "background-color: rgb(252, 240, 216);\ncolor: \"Red\";\n";

// One expected row for WidgetsGeometryAndDesignTexts, which looks the widget up by name and
// compares the other columns with it.
struct formWidget {
    const char *name;
    // Exact class name from the meta-object, so a promoted subclass with its own Q_OBJECT would
    // not match.
    const char *cls;
    // Position relative to the page, then size. The test also requires each widget to be a direct
    // child of the page, so no offset from a container comes in.
    int x, y, w, h;
    // Read for labels only. The button branch compares with an empty string directly, whatever
    // this column holds.
    const char *text;  // design-time text
};

// Every widget of the form, in the order the form creates them.
const formWidget kWidgets[] = {
    {"bckLabel", "QLabel", 0, 0, 272, 480, ""},
    {"eseguiTaraturaRiscaldamentoButton", "QPushButton", 32, 47, 207, 35, ""},
    {"portataDesiderataButton", "QPushButton", 32, 90, 207, 35, ""},
    {"eseguiTaraturaRiscaldamentoLabel", "QLabel", 40, 55, 129, 21, "ESEGUI TARATURA"},
    {"portataDesiderataUnitLabel", "QLabel", 136, 99, 31, 20, "L/m"},
    {"portataDesiderataLabel", "QLabel", 39, 98, 91, 21, "POR.RICHIESTA"},
    {"letturaDatiTitoloLabel", "QLabel", 40, 140, 141, 17, "LETTURA DATI:"},
    {"erroriRiscontratiTitoloLabel", "QLabel", 40, 296, 141, 17, "ERRORI:RISCONTRATI:"},
    {"erroriLabel", "QLabel", 40, 327, 121, 17, "NESSUN ERRORE"},
    {"portataEffettivaLabel", "QLabel", 40, 171, 91, 20, "POR. EFFETTIVA"},
    {"portataEffettivaUnitLabel", "QLabel", 136, 172, 31, 20, "L/m"},
    {"a_dati_1_Label", "QLabel", 63, 212, 61, 21, "ADDITIVO"},
    {"a_dati_2_Label", "QLabel", 63, 255, 61, 21, "DISTANZA"},
    {"b_dati_1_Label", "QLabel", 118, 214, 51, 20, "PARZIALE"},
    {"b_dati_2_Label", "QLabel", 118, 257, 51, 20, "PARZIALE"},
    {"dati_2_UnitLabel", "QLabel", 42, 259, 19, 16, "l/m"},
    {"dati_1_UnitLabel", "QLabel", 42, 215, 19, 16, "l"},
    {"rightPushButton", "QPushButton", 210, 0, 61, 41, ""},
    {"leftPushButton", "QPushButton", 0, 0, 71, 41, ""},
    {"tamburoPushButton", "QPushButton", 12, 413, 54, 50, ""},
    {"sprayPushButton", "QPushButton", 206, 413, 54, 50, ""},
    {"tamburoLabel", "QLabel", 7, 384, 60, 15, "TAMBURO"},
    {"additivoLabel", "QLabel", 203, 377, 60, 41, "ADDITIVO"},
    {"eseguiTaraturaRiscaldamentoValueLabel", "QLabel", 172, 55, 59, 21, "INIZIA"},
    {"portataDesiderataValueLabel", "QLabel", 172, 97, 59, 21, "00,00"},
    {"dati1ValueLabel", "QLabel", 172, 210, 59, 21, "00,00"},
    {"dati2ValueLabel", "QLabel", 172, 253, 59, 21, "00,00"},
    {"portataEffettivaValueLabel", "QLabel", 172, 168, 59, 21, "00,00"},
    {"erroriValueLabel", "QLabel", 172, 325, 59, 21, "00,00"},
    {"led1Label", "QLabel", 40, 359, 15, 10, ""},
    {"led2Label", "QLabel", 65, 359, 15, 10, ""},
    {"led3Label", "QLabel", 90, 359, 15, 10, ""},
    {"led4Label", "QLabel", 115, 359, 15, 10, ""},
    {"led5Label", "QLabel", 140, 359, 15, 10, ""},
    {"led6Label", "QLabel", 164, 359, 15, 10, ""},
    {"led7Label", "QLabel", 188, 359, 15, 10, ""},
    {"led8Label", "QLabel", 211, 359, 15, 10, ""},
    {"riservaLabel", "QLabel", 3, 170, 27, 21, ""},
    {"azzeraDati1Button", "QPushButton", 32, 204, 207, 35, ""},
    {"azzeraDati2Button", "QPushButton", 32, 246, 207, 35, ""},
    {"azzeraDatiLabel", "QLabel", 243, 230, 22, 22, ""},
    {"calcolaPushButton", "QPushButton", 68, 0, 61, 41, ""},
    {"tabellaPushButton", "QPushButton", 140, 0, 61, 41, ""},
    {"posterioreLabel", "QLabel", 3, 398, 71, 15, "POSTERIORE"},
    {"erroriButton", "QPushButton", 32, 318, 207, 35, ""},
    {"infoPushButton", "QPushButton", 140, 413, 54, 50, ""},
    {"setPushButton", "QPushButton", 77, 413, 54, 50, ""},
};

// A bare page holding only the form, as setupUi leaves it.
class WorkScreenForm : public ::testing::Test {
protected:
    // Runs after the members below are constructed. gtest builds a new fixture for each test, so
    // every test starts from an untouched form.
    WorkScreenForm() { form.setupUi(&bare); }
    // Searches by object name through all descendants and gives null when nothing matches. The
    // style and font tests dereference the result at once, so the names in their tables must exist
    // in the form.
    QWidget *widget(const char *name) { return bare.findChild<QWidget *>(name); }
    hub hub_;
    QWidget bare;
    Ui_schermataDiLavoro form;
};

}  // namespace

// Checks the page itself, then walks kWidgets row by row, and finally runs setupUi on a second
// page that already has a name.
TEST_F(WorkScreenForm, WidgetsGeometryAndDesignTexts)
{
    // The page had no name before setupUi, so the form supplied this one. The named page at the
    // end of the test covers the opposite case.
    EXPECT_EQ(bare.objectName(), "schermataDiLavoro");
    EXPECT_EQ(bare.size(), QSize(272, 480));
    EXPECT_EQ(bare.windowTitle(), "Form");
    EXPECT_EQ(bare.windowOpacity(), 1.0);
    EXPECT_EQ(bare.styleSheet(), "");
    // Equals the number of rows in kWidgets. The loop finds missing widgets; this count also
    // catches one added to the form but not to the table, so both change together.
    EXPECT_EQ(bare.findChildren<QWidget *>().size(), 47);
    for (const auto &s : kWidgets) {
        // Adds the widget's name to any failure inside this pass, since the checks below don't
        // print it themselves.
        SCOPED_TRACE(s.name);
        QWidget *w = widget(s.name);
        // ASSERT rather than EXPECT because the lines below dereference w. A failure leaves the
        // test, so later rows go unchecked.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parent(), &bare);
        EXPECT_STREQ(w->metaObject()->className(), s.cls);
        // QRect takes x, y, width and height: portataDesiderataButton at 32, 90 with size 207 by
        // 35 covers x 32 to 238 and y 90 to 124.
        EXPECT_EQ(w->geometry(), QRect(s.x, s.y, s.w, s.h));
        if (auto *label = qobject_cast<QLabel *>(w)) {
            EXPECT_EQ(label->text(), s.text);
            EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        } else {
            // kWidgets lists just labels and push buttons, so a widget that is not a label is cast
            // to a button here.
            auto *button = qobject_cast<QPushButton *>(w);
            EXPECT_EQ(button->text(), "");
            // Buttons never take the focus: Tab must reach MainWindow.
            EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        }
    }
    // An existing object name stays.
    QWidget named;
    named.setObjectName("alreadyNamed");
    Ui_schermataDiLavoro other;
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), "alreadyNamed");
}

TEST_F(WorkScreenForm, StackingOrder)
{
    // Not the creation order of kWidgets: riservaLabel is 38th there but second here, and
    // portataDesiderataButton is third there but follows its unit and caption labels here.
    // bckLabel spans the whole 272 by 480 page and comes first, so that it lies behind the rest.
    const QStringList expected = {
        "bckLabel", "riservaLabel", "eseguiTaraturaRiscaldamentoButton", "eseguiTaraturaRiscaldamentoLabel",
        "portataDesiderataUnitLabel", "portataDesiderataLabel", "portataDesiderataButton", "letturaDatiTitoloLabel",
        "erroriRiscontratiTitoloLabel", "erroriLabel", "portataEffettivaLabel", "portataEffettivaUnitLabel",
        "a_dati_1_Label", "a_dati_2_Label", "b_dati_1_Label", "b_dati_2_Label", "dati_2_UnitLabel",
        "dati_1_UnitLabel", "rightPushButton", "leftPushButton", "tamburoPushButton", "sprayPushButton",
        "tamburoLabel", "additivoLabel", "eseguiTaraturaRiscaldamentoValueLabel", "portataDesiderataValueLabel",
        "dati1ValueLabel", "dati2ValueLabel", "portataEffettivaValueLabel", "erroriValueLabel", "led1Label",
        "led2Label", "led3Label", "led4Label", "led5Label", "led6Label", "led7Label", "led8Label",
        "azzeraDati1Button", "azzeraDatiLabel", "azzeraDati2Button", "calcolaPushButton", "tabellaPushButton",
        "posterioreLabel", "erroriButton", "infoPushButton", "setPushButton"};
    EXPECT_EQ(stackingOrder(&bare), expected);
}

// Checks a selection of widgets against the two tables below, then the alignment and word wrap of
// a few labels.
TEST_F(WorkScreenForm, StyleSheetsAndFonts)
{
    struct {
        const char *name;
        const char *style;
    } styles[] = {
        {"bckLabel", "border-image: url(:/media/SchermataDiLavoro.png);"},
        {"tamburoPushButton", "border-image: url(:/media/TamburoPosterioreON.png);"},
        {"setPushButton", "border-image: url(:/media/LingueUnitaOFF.png);"},
        {"infoPushButton", "border-image: url(:/media/InfoOFF.png);"},
        {"sprayPushButton", "border-image: url(:/media/AdditivoON.png);"},
        {"riservaLabel", "border-image: url(:/media/SpiaRiserva.png);"},
        {"azzeraDatiLabel", "background-color: rgba(191, 64, 64, 0);\nborder-image: url(:/media/Azzera.png);\n"},
        {"eseguiTaraturaRiscaldamentoButton", kFrame},
        {"portataDesiderataButton", kFrame},
        {"azzeraDati1Button", kFrame},
        {"azzeraDati2Button", kFrame},
        {"erroriButton", kFrame},
        {"portataDesiderataLabel", kCaption},
        {"b_dati_2_Label", kCaption},
        {"tamburoLabel", "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);"},
        {"posterioreLabel", "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);"},
        {"portataDesiderataValueLabel", kValue},
        {"erroriValueLabel", kValue},
        {"led1Label", "background-color: rgb(252, 233, 79);"},
        {"led2Label", "background-color: rgb(252, 233, 79);"},
        {"led3Label", "background-color: rgb(115, 210, 22);"},
        {"led6Label", "background-color: rgb(115, 210, 22);"},
        {"led7Label", "background-color: rgb(239, 41, 41);"},
        {"led8Label", "background-color: rgb(239, 41, 41);"},
    };
    // An exact match, so a changed space or line break in a sheet fails even when the look stays
    // the same.
    for (const auto &s : styles)
        EXPECT_EQ(widget(s.name)->styleSheet(), s.style) << s.name;
    // Only the start of these four sheets is compared, including the two spaces after the colon;
    // the rest may vary.
    for (const char *touch : {"leftPushButton", "calcolaPushButton", "tabellaPushButton", "rightPushButton"})
        EXPECT_TRUE(widget(touch)->styleSheet().startsWith("background-color:  transparent;\n")) << touch;

    struct {
        const char *name;
        const char *family;
        int pointSize;  // -1: none of its own
        bool bold;
    } fonts[] = {
        {"portataDesiderataButton", "Cabin", 11, false}, {"azzeraDati1Button", "Cabin", 11, false},
        {"azzeraDati2Button", "Cabin", 11, false},       {"erroriButton", "Cabin", 11, false},
        {"portataDesiderataLabel", "DIN Pro", 9, false}, {"b_dati_1_Label", "DIN Pro", 7, false},
        {"a_dati_2_Label", "DIN Pro", 10, false},        {"tamburoLabel", "DIN Pro", 8, false},
        {"dati1ValueLabel", "DIN Pro", -1, true},
    };
    // family() returns the name that was requested, not the font the system substituted, so the
    // check does not depend on Cabin or DIN Pro being installed.
    for (const auto &f : fonts) {
        SCOPED_TRACE(f.name);
        const QFont font = widget(f.name)->font();
        EXPECT_EQ(font.family(), f.family);
        // A row with -1, such as dati1ValueLabel, skips the size and is checked for family and
        // weight alone.
        if (f.pointSize > 0) {
            EXPECT_EQ(font.pointSize(), f.pointSize);
        }
        EXPECT_EQ(font.bold(), f.bold);
    }

    // Gives null if the named widget is not a QLabel, so pass only label names.
    auto label = [&](const char *n) { return qobject_cast<QLabel *>(widget(n)); };
    // Both flags must match. QLabel's default is left and vertically centred, so the right
    // alignment has to come from the form.
    EXPECT_EQ(label("portataDesiderataUnitLabel")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(label("b_dati_1_Label")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(label("dati1ValueLabel")->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    // Word wrap is off by default in QLabel, so the form must turn it on for these captions.
    for (const char *n : {"tamburoLabel", "posterioreLabel", "additivoLabel"}) {
        EXPECT_TRUE(label(n)->wordWrap()) << n;
        EXPECT_EQ(label(n)->alignment(), Qt::AlignHCenter | Qt::AlignVCenter) << n;
    }
}

// Builds the real page rather than the bare form, and looks at the state its constructor leaves
// before show() or any timer has run.
TEST_F(WorkScreenForm, ThePageStartsHiddenWithItsIndicatorsBare)
{
    // The page gets the address of the fixture's hub_. As a local it is destroyed before the
    // fixture, so hub_ outlives it.
    schermataDiLavoro page(&hub_);
    // Source of the expected style strings, so they are not repeated here as literals.
    commonClass common;
    EXPECT_FALSE(page.isVisible());
    EXPECT_TRUE(page.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(page.ui->rightPushButton->styleSheet(), common.styleArrowButton);
    EXPECT_EQ(page.ui->leftPushButton->styleSheet(), common.styleArrowButton);
    EXPECT_FALSE(page.ui->rightPushButton->isCheckable());
    EXPECT_FALSE(page.ui->tamburoPushButton->isCheckable());
    EXPECT_EQ(page.ui->tamburoLabel->styleSheet(), common.styleTamburoIconOff);
    EXPECT_EQ(page.ui->posterioreLabel->styleSheet(), common.styleTamburoIconOff);
    EXPECT_EQ(page.ui->additivoLabel->styleSheet(), common.styleAdditivoIconOff);
    // Construction alone must not start these two timers.
    EXPECT_FALSE(page.refreshTimer->isActive());
    EXPECT_FALSE(page.selectionTimer->isActive());
    // QTimer repeats by default, so single-shot mode has to be set while the page is being built.
    EXPECT_TRUE(page.selectionTimer->isSingleShot());
    EXPECT_TRUE(page.engineeringTimer->isSingleShot());
    // Starting values before any page logic runs: dataSet at 0, while relabelFlag is already 1.
    EXPECT_EQ(page.dataSet, 0);
    EXPECT_EQ(page.relabelFlag, 1);
}
