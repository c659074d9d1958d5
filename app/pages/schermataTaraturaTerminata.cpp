/*
 * Shows the measured calibration value, takes a desired flow rate from the user and recommends a
 * nozzle for it. Return on the flow-rate button starts an entry, Up and Down change calPortataEdit
 * in the display unit, and a second Return converts it to SI, stores it in pageTsData and looks up
 * the nozzle. While editFlag is 1 the arrow keys change the number; otherwise they move the
 * highlight. The confirmed rate belongs to this page, so slotSetData preserves it when a new state
 * arrives. Showing the page clears the entry, the confirmed rate and the nozzle.
 */
#include "schermataTaraturaTerminata.h"

#include "pageconvention.h"
#include "ui_schermataTaraturaTerminata.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace pc = pageConvention;

namespace {

// Text ids of the page.
enum {
    textInserisci = 27,
    textCalcola = 28,
    textValoreRiscontrato = 29,
    textTaraturaEseguita = 30,
    textInserisciCalcola = 31,
    textCalcolaPortata = 32,
    textRitornaLavoro = 33,
    textPortataDesiderata = 34,
    textUgelloConsigliato = 35,
    textUgello = 36,
};

}  // namespace

schermataTaraturaTerminata::schermataTaraturaTerminata(QWidget *parent)
    : QWidget(parent),
      pageTsData(),
      ui(new Ui_schermataTaraturaTerminata),
      refreshTimer(nullptr),
      selection(selectionNone),
      editFlag(0),
      calPortataEdit(minPortataEdit),
      selectionTimer(nullptr)
{
    // Nothing measured and nothing confirmed until MainWindow pushes its state.
    pageTsData.calValue = noDataValue;
    pageTsData.calPortataDesiderata = noDataValue;

    // Has to precede hideUgelloConsigliato and the button loop, which both use the widgets created
    // here.
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    readLanguageFile();
    readCalibrationTabs();
    hideUgelloConsigliato();

    // The first two buttons carry no text of their own here: it lies in
    // portataDesiderataValueLabel and calcolaValueLabel, and a refresh styles the button and
    // writes the label separately.
    for (QPushButton *button : {ui->portataDesiderataPushButton, ui->calcolaPushButton, ui->ritornaPushButton}) {
        button->setAutoFillBackground(false);
        button->setCheckable(false);
        button->setStyleSheet(styleButtonUnselected);
    }
    // The return button's text is set here only.
    ui->ritornaPushButton->setFont(fontBold15);
    pc::setTextAndFit(*this, ui->ritornaPushButton, getString(languageSelected, textRitornaLavoro), pc::fitNarrow,
                      fontBold15);

    // Runs from now on; its ticks do nothing while the page is hidden.
    refreshTimer = pc::createRefreshTimer(this, &schermataTaraturaTerminata::slotShowPage);
    refreshTimer->start(pc::refreshPeriodMs);
    selectionTimer = pc::createSelectionTimer(this, &schermataTaraturaTerminata::slotHideSelectionTimeout);
}

schermataTaraturaTerminata::~schermataTaraturaTerminata() { delete ui; }

// Resets the entry and the confirmed rate but keeps calValue, which comes from slotSetData.
// Language and unit are read before the texts are drawn, because the unit labels and the prompts
// depend on them.
void schermataTaraturaTerminata::showFullScreenCustom()
{
    selection = selectionNone;
    editFlag = 0;
    pageTsData.calPortataDesiderata = noDataValue;
    ui->valoreRiscontratoValueLabel->setText(pc::noDataOther);

    getLanguageSelected();
    readUnitSelected();

    hideUgelloConsigliato();

    pc::drawFontsAndTexts(this);

    pc::showPageAndRefresh(this, refreshTimer, &schermataTaraturaTerminata::slotShowPage);
}

void schermataTaraturaTerminata::hideCustom() { pc::hidePage(this, refreshTimer); }

void schermataTaraturaTerminata::redraw()
{
    pc::redrawNow(this, refreshTimer, &schermataTaraturaTerminata::slotShowPage);
}

// One step up (direction 1) or down (-1) in the display unit, without a limit. If the step were 5,
// 100 would become 105 or 95; the caller has to bring the result back into the allowed range.
int schermataTaraturaTerminata::stepPortataEdit(int value, int direction) const
{
    return value + direction * stepPortata[pc::unitIndex(*this)];
}

void schermataTaraturaTerminata::sendKeyEvent(QKeyEvent *e)
{
    if (e == nullptr || !isVisible())
        return;

    const int key = e->key();
    // Taken once at the start, before any key changes the state. It decides which of their two
    // meanings Up and Down have.
    const bool entering = selection == selectionPortata && editFlag == 1;

    // Return does not redraw. What it changes, such as a new entry or a confirmed rate, appears
    // with the next refresh.
    if (key == Qt::Key_Return) {
        if (selection == selectionPortata) {
            if (editFlag == 0) {
                // A new entry starts at 1.0 and hides a nozzle shown before.
                editFlag = 1;
                calPortataEdit = minPortataEdit;
                hideUgelloConsigliato();
            } else {
                // The entry is a flow rate in the display unit (l/m or
                // qt/yd); the state keeps SI hundredths of l/m.
                const unsigned u = static_cast<unsigned>(pc::unitIndex(*this));
                // The last argument is the rounding step. With 1 instead of stepPortata the stored
                // rate stays as close to the entry as whole hundredths allow.
                pageTsData.calPortataDesiderata = getConversionPortata(calPortataEdit, u, unitClass::unitSI, 1);
                editFlag = 0;
                // Needs the SI rate just stored, not calPortataEdit, which may be in the US unit.
                showUgelloConsigliato(pageTsData.calValue, pageTsData.calPortataDesiderata);
            }
        } else if (selection == selectionCalcola) {
            // Hides first and signals afterwards, so a directly connected slot finds the page
            // already invisible.
            setVisible(false);
            emit signalShowCalcoloPage();
        } else if (selection == selectionRitorna) {
            setVisible(false);
            emit signalExitPage();
        }
        return;
    }
    if (key == Qt::Key_Escape) {
        // An entry in progress is dropped: the next showing starts afresh.
        setVisible(false);
        emit signalExitPage();
        return;
    }
    // Ignored without a redraw, and a running entry goes on unchanged.
    if (key == Qt::Key_Tab || key == Qt::Key_Home || (key >= Qt::Key_F1 && key <= Qt::Key_F8))
        return;

    if (key == Qt::Key_Up) {
        pc::restartSelectionTimer(selectionTimer);
        if (entering) {
            // A step that would pass the maximum stops exactly on it. The new number is drawn by
            // the next refresh, as this branch returns without a redraw.
            calPortataEdit = qMin(stepPortataEdit(calPortataEdit, 1), static_cast<int>(maxPortataEdit));
            return;
        }
        // Counts through the buttons in the order flow rate, calculate, return, and goes from the
        // last to the first. This and the subtraction in the Down branch need the three constants
        // to be consecutive.
        if (++selection > selectionRitorna)
            selection = selectionPortata;
        editFlag = 0;
        redraw();
        return;
    }
    if (key == Qt::Key_Down) {
        pc::restartSelectionTimer(selectionTimer);
        if (entering) {
            // The value cannot fall below the minimum. After a stop at the maximum it may no
            // longer lie a whole number of steps above the minimum, so the last step can
            // overshoot: with a minimum of 100 and a step of 5, 103 would give 98, and qMax makes
            // it 100.
            if (calPortataEdit <= minPortataEdit)
                calPortataEdit = minPortataEdit;
            else
                calPortataEdit = qMax(stepPortataEdit(calPortataEdit, -1), static_cast<int>(minPortataEdit));
            return;
        }
        // The reverse order of Up: flow rate goes to return, return to calculate, calculate to
        // flow rate. With nothing highlighted no branch applies and the selection stays empty.
        if (selection == selectionPortata) {
            selection = selectionRitorna;
            editFlag = 0;
        } else if (selection == selectionCalcola || selection == selectionRitorna) {
            selection -= 1;
            editFlag = 0;
        }
        redraw();
        return;
    }
    redraw();
}

void schermataTaraturaTerminata::sendEncoderEvent(int encoderEvent) { Q_UNUSED(encoderEvent); }

void schermataTaraturaTerminata::showUgelloConsigliato(int measured, int flow)
{
    Q_UNUSED(measured);
    // flow is in SI hundredths of l/m, and the search uses the table chosen by
    // nozzleTableSelection. A negative result means that no row serves this rate.
    const int diameter = getNozzle(flow, nozzleTableSelection);
    // No row for the flow rate: the placeholder of every missing value of
    // this page, never a diameter of -0.0.
    const QString value = diameter < 0 ? QString(pc::noDataOther)
                                       : pc::formatHundredthsSingle(diameter, pc::decimals(*this, *this));
    const QString text = getString(languageSelected, textUgello) + " " + value;

    // This puts the placeholders back into the value labels; the next
    // refresh fills them again.
    pc::drawFontsAndTexts(this);

    // Must follow drawFontsAndTexts, since setTextLabel also writes the placeholder into this
    // label and would wipe out the recommendation.
    pc::setTextAndFit(*this, ui->ugelloConsigliatoValueLabel, text, pc::fitWide, fontBold25);
    ui->ugelloConsigliatoTitleLabel->show();
    ui->ugelloConsigliatoValueLabel->show();
    ui->ugelloConsigliatoFrame->show();
}

// Also puts the placeholder back, so an old nozzle cannot reappear when the labels are shown
// again.
void schermataTaraturaTerminata::hideUgelloConsigliato()
{
    ui->ugelloConsigliatoValueLabel->setText(pc::noDataOther);
    ui->ugelloConsigliatoTitleLabel->hide();
    ui->ugelloConsigliatoValueLabel->hide();
    ui->ugelloConsigliatoFrame->hide();
}

// Besides the fixed texts this resets the measured value, the flow-rate field and the nozzle to
// their placeholders. A caller that wants to keep a nozzle on screen has to write it again
// afterwards, as showUgelloConsigliato does.
void schermataTaraturaTerminata::setTextLabel()
{
    for (QLabel *label :
         {ui->taraturaEseguitaTitleLabel, ui->valoreRiscontratoLabel, ui->valoreRiscontratoValueLabel,
          ui->inserisciCalcolaLabel, ui->portataDesiderataLabel, ui->portataDesiderataUnitLabel,
          ui->portataDesiderataValueLabel, ui->calcolaPortataDesiderataLabel, ui->calcolaPortataDesiderataUnitLabel,
          ui->calcolaValueLabel, ui->ugelloConsigliatoTitleLabel, ui->ugelloConsigliatoValueLabel})
        label->setAutoFillBackground(false);

    const QString rateUnit = getStringUnitSystemSelected(unitClass::labelRate);
    ui->taraturaEseguitaTitleLabel->setText(getString(languageSelected, textTaraturaEseguita));
    ui->valoreRiscontratoLabel->setText(getString(languageSelected, textValoreRiscontrato));
    ui->valoreRiscontratoValueLabel->setText(pc::noDataOther);
    ui->inserisciCalcolaLabel->setText(getString(languageSelected, textInserisciCalcola));
    ui->portataDesiderataLabel->setText(getString(languageSelected, textPortataDesiderata));
    ui->portataDesiderataUnitLabel->setText(rateUnit);
    ui->portataDesiderataValueLabel->setText(getString(languageSelected, textInserisci));
    ui->calcolaPortataDesiderataLabel->setText(getString(languageSelected, textCalcolaPortata));
    ui->calcolaPortataDesiderataUnitLabel->setText(rateUnit);
    ui->calcolaValueLabel->setText(getString(languageSelected, textCalcola));
    ui->ugelloConsigliatoTitleLabel->setText(getString(languageSelected, textUgelloConsigliato));
    ui->ugelloConsigliatoValueLabel->setText(pc::noDataOther);
}

// The nozzle value gets its nominal font here; showUgelloConsigliato fits it later, when the
// actual text is known.
void schermataTaraturaTerminata::setDefaultFontLabel()
{
    setFonts();
    ui->taraturaEseguitaTitleLabel->setFont(font12);
    ui->valoreRiscontratoLabel->setFont(font23);
    ui->valoreRiscontratoValueLabel->setFont(fontBold18);
    ui->inserisciCalcolaLabel->setFont(font12);
    ui->portataDesiderataLabel->setFont(font23);
    ui->portataDesiderataUnitLabel->setFont(font13);
    ui->portataDesiderataValueLabel->setFont(fontBold18);
    ui->calcolaPortataDesiderataLabel->setFont(font23);
    ui->calcolaPortataDesiderataUnitLabel->setFont(font13);
    ui->calcolaValueLabel->setFont(fontBold18);
    ui->ugelloConsigliatoTitleLabel->setFont(font12);
    ui->ugelloConsigliatoValueLabel->setFont(fontBold25);
}

void schermataTaraturaTerminata::resizeFontLabel()
{
    // The nozzle labels are not fitted here.
    pc::fitText(*this, ui->taraturaEseguitaTitleLabel, pc::fitWide, font12);
    pc::fitText(*this, ui->valoreRiscontratoLabel, pc::fitWide, font23);
    pc::fitText(*this, ui->valoreRiscontratoValueLabel, pc::fitNarrow, font13);
    pc::fitText(*this, ui->inserisciCalcolaLabel, pc::fitWide, font12);
    pc::fitText(*this, ui->portataDesiderataLabel, pc::fitWide, font23);
    pc::fitText(*this, ui->portataDesiderataUnitLabel, pc::fitWide, font13);
    pc::fitText(*this, ui->portataDesiderataValueLabel, pc::fitNarrow, fontBold25);
    pc::fitText(*this, ui->calcolaPortataDesiderataLabel, pc::fitWide, font23);
    pc::fitText(*this, ui->calcolaPortataDesiderataUnitLabel, pc::fitWide, font13);
    pc::fitText(*this, ui->calcolaValueLabel, pc::fitWide, fontBold25);
}

void schermataTaraturaTerminata::slotSetData(const TS_DATA &tsDataLoc)
{
    // The confirmed desired flow rate is the page's own.
    const int32_t kept = pageTsData.calPortataDesiderata;
    // Replaces the whole state, including calValue and the desired rate. Without the saved copy,
    // each new state would overwrite the rate the user has confirmed.
    pageTsData = tsDataLoc;
    pageTsData.calPortataDesiderata = kept;
}

// Writes the changing labels one by one and does not call setTextLabel, which would replace a
// recommended nozzle with the placeholder at each refresh.
void schermataTaraturaTerminata::slotShowPage()
{
    static bool blinkFlag = false;
    // The timer already runs from construction, so this return is what keeps ticks on a hidden
    // page without effect.
    if (!pc::beginRefresh(this, blinkFlag))
        return;

    const int u = pc::unitIndex(*this);
    const int dec = displayDecimals[u];

    // Refreshed each time because slotSetData can deliver a new calValue while the page is open.
    pc::setTextAndFit(*this, ui->valoreRiscontratoValueLabel,
                      pc::formatVolume(*this, *this, pageTsData.calValue, pc::noDataOther), pc::fitNarrow,
                      fontBold18);

    // The desired-flow button blinks while an entry is running.
    pageConvention::applyStyle(ui->portataDesiderataPushButton, 
        pc::highlightStyle(*this, selection == selectionPortata, editFlag == 1, blinkFlag));

    // Three cases: a running entry shows calPortataEdit, which is already in the display unit;
    // without a confirmed rate the prompt appears; otherwise the stored SI rate is formatted for
    // display. The middle case relies on noDataValue being negative.
    QString portata;
    if (editFlag == 1)
        portata = pc::formatHundredths(
            getConversionVolume(calPortataEdit, static_cast<unsigned>(u), static_cast<unsigned>(u)), dec);
    else if (pageTsData.calPortataDesiderata < 0)
        portata = getString(languageSelected, textInserisci);
    else
        portata = pc::formatFlowRate(*this, *this, pageTsData.calPortataDesiderata, pc::noDataOther);
    // Fitted at each refresh, as the label alternates between a prompt and numbers of different
    // length.
    pc::setTextAndFit(*this, ui->portataDesiderataValueLabel, portata, pc::fitNarrow, fontBold18);

    // No blink arguments here or for the return button: neither has an entry state to show.
    pageConvention::applyStyle(ui->calcolaPushButton, pc::highlightStyle(*this, selection == selectionCalcola));
    pc::setTextAndFit(*this, ui->calcolaValueLabel, getString(languageSelected, textCalcola), pc::fitNarrow,
                      fontBold18);
    pageConvention::applyStyle(ui->ritornaPushButton, pc::highlightStyle(*this, selection == selectionRitorna));
}

// The highlight of this page stays until a key moves it.
void schermataTaraturaTerminata::slotHideSelectionTimeout() {}

void schermataTaraturaTerminata::keyPressEvent(QKeyEvent *event) { pc::acceptPageKey(this, event); }
