/*
 * Lets the operator choose between two unit systems, keeping the choice being made apart from the
 * one already stored. Keys and encoder steps change only pushButtonSelected, which the button
 * frames show, while the markers show the stored system. Return and a touch on a button both end
 * in storeAndLeave(), which writes the setting, repaints, hides the page and emits
 * signalExitPage(). Each showing through showFullScreenCustom() starts with no highlight, so
 * Return does nothing until a step has been made.
 */
#include "selezioneUnitaDiMisura.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_selezioneUnitaDiMisura.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Linux key codes of the encoder steps.
const int kEncoderUp = 103;
const int kEncoderDown = 108;

const char kSI[] = "SI";
const char kUS[] = "US";

// Text ids of the button captions.
const int kSIText = 6;
const int kUSText = 7;

}  // namespace

selezioneUnitaDiMisura::selezioneUnitaDiMisura(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags()), languageClass(), unitClass(), commonClass(), pushButtonSelected(""),
      ui(new Ui_selezioneUnitaDiMisura)
{
    ui->setupUi(this);
    const QFont buttonFont = setupPages::applicationFont(18, 2);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    for (QPushButton *button : {ui->SIPushButton, ui->USPushButton}) {
        button->setFont(buttonFont);
        button->setAutoFillBackground(false);
    }

    // The captions stay in the language stored at start-up.
    readLanguageFile();
    // The button style aligns captions to the left, so the two spaces hold the text off the
    // border.
    ui->SIPushButton->setText(QString("  ") + getString(languageSelected, kSIText));
    ui->USPushButton->setText(QString("  ") + getString(languageSelected, kUSText));

    // A touch chooses when it is released on the button.
    connect(ui->SIPushButton, &QPushButton::clicked, this, &selezioneUnitaDiMisura::slotSIPushButton);
    connect(ui->USPushButton, &QPushButton::clicked, this, &selezioneUnitaDiMisura::slotUSPushButton);

    showUnitSystemSelected();
    showPushButtonSelected();
}

selezioneUnitaDiMisura::~selezioneUnitaDiMisura() { delete ui; }

void selezioneUnitaDiMisura::showFullScreenCustom()
{
    showFullScreen();
    pushButtonSelected = QString("");
    showUnitSystemSelected();
    showPushButtonSelected();
}

void selezioneUnitaDiMisura::hideCustom() { pageConvention::hidePage(this); }

// Changes only the string, so callers repaint with showPushButtonSelected() afterwards.
void selezioneUnitaDiMisura::toggle()
{
    // From no highlight SI lights first.
    pushButtonSelected = pushButtonSelected == kSI ? QString(kUS) : QString(kSI);
}

void selezioneUnitaDiMisura::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible()) {
        // A key that arrives while the page is hidden drops the highlight and stores nothing.
        pushButtonSelected = QString("");
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        toggle();
        showPushButtonSelected();
        break;
    case Qt::Key_Return:
        if (!pushButtonSelected.isEmpty())
            storeAndLeave(pushButtonSelected);
        break;
    default:
        break;
    }
}

void selezioneUnitaDiMisura::sendEncoderEvent(int code)
{
    if (!isVisible())
        return;
    if (code == kEncoderUp || code == kEncoderDown)
        toggle();
    // Runs for other codes too, which redraws the unchanged highlight.
    showPushButtonSelected();
}

void selezioneUnitaDiMisura::showPushButtonSelected()
{
    ui->SIPushButton->setStyleSheet(setupPages::selectionButtonStyle(pushButtonSelected == kSI, "left"));
    ui->USPushButton->setStyleSheet(setupPages::selectionButtonStyle(pushButtonSelected == kUS, "left"));
}

void selezioneUnitaDiMisura::showUnitSystemSelected()
{
    // The markers follow this page's own setting, read when it was built
    // and changed only by its own stores.
    const QString stored = getStrUnitSystemSelected();
    // With any other stored value both markers keep the style they had.
    if (stored != kSI && stored != kUS)
        return;
    ui->SILabel->setStyleSheet(setupPages::unitMarkerStyle(stored == kSI));
    ui->USLabel->setStyleSheet(setupPages::unitMarkerStyle(stored == kUS));
}

// The write comes first because showUnitSystemSelected() reads the setting back to place the red
// marker.
void selezioneUnitaDiMisura::storeAndLeave(QString system)
{
    writeUnitSelected(system);
    pushButtonSelected = system;
    showUnitSystemSelected();
    showPushButtonSelected();
    // Cleared without a repaint: the frame stays red until showFullScreenCustom() redraws both
    // buttons.
    pushButtonSelected = QString("");
    // Hidden before the signal, so a directly connected slot already finds this page out of the
    // way.
    setVisible(false);
    emit signalExitPage();
}

void selezioneUnitaDiMisura::slotSIPushButton() { storeAndLeave(kSI); }

void selezioneUnitaDiMisura::slotUSPushButton() { storeAndLeave(kUS); }

void selezioneUnitaDiMisura::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
