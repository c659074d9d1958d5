/*
 * Takes an additive percentage from the keys and turns it into a flow rate for each of four
 * depths. Up and Down move the highlight or, while an entry runs, change additivoValue; the Return
 * that ends the entry calls showCalcolo, which fills calcResult. Drawing is separate:
 * slotShowPage, run by the refresh timer and by redraw, converts calcResult to the selected unit
 * and writes the labels. When the selection timer expires, the highlight and a running entry are
 * dropped.
 */
#include "schermataCalcolo.h"

#include "pageconvention.h"
#include "ui_schermataCalcolo.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace pc = pageConvention;

namespace {

// Text ids of the page.
enum {
    textInserisci = 27,
    textRitornaLavoro = 33,
    textCalcolaTitle = 37,
    textPercentAdditivo = 38,
    textSelezionaProf = 39,
    textPerProf = 40,
    textRitornaTaratura = 41,
};

// What the result labels hold until the refresh writes the results.
const char kNoResult[] = "--";

}  // namespace

schermataCalcolo::schermataCalcolo(QWidget *parent)
    : QWidget(parent),
      pageTsData(),
      ui(new Ui_schermataCalcolo),
      refreshTimer(nullptr),
      selection(selectionNone),
      editFlag(0),
      additivoValue(noDataValue),
      calcResult(),
      fromPage(0),
      selectionTimer(nullptr)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    // Language, unit and calculator data are read before anything is drawn, because setTextLabel
    // takes its texts from languageSelected and its depth labels from the calcSet entry of the
    // selected unit.
    readLanguageFile();
    readUnitSelected();
    readCalcFile();

    for (QPushButton *button :
         {ui->inserisciAdditivoPushButton, ui->ritorna_a_Taratura_PushButton, ui->ritorna_a_Lavoro_PushButton}) {
        button->setAutoFillBackground(false);
        button->setCheckable(false);
        button->setStyleSheet(styleButtonUnselected);
    }
    // The return buttons' texts are set here only.
    ui->ritorna_a_Taratura_PushButton->setFont(fontBold15);
    pc::setTextAndFit(*this, ui->ritorna_a_Taratura_PushButton, getString(languageSelected, textRitornaTaratura),
                      pc::fitNarrow, fontBold15);
    ui->ritorna_a_Lavoro_PushButton->setFont(fontBold15);
    pc::setTextAndFit(*this, ui->ritorna_a_Lavoro_PushButton, getString(languageSelected, textRitornaLavoro),
                      pc::fitNarrow, fontBold15);

    pc::drawFontsAndTexts(this);

    refreshTimer = pc::createRefreshTimer(this, &schermataCalcolo::slotShowPage);
    selectionTimer = pc::createSelectionTimer(this, &schermataCalcolo::slotHideSelectionTimeout);
}

schermataCalcolo::~schermataCalcolo() { delete ui; }

// With 0 the return to the calibration side takes no part: slotShowPage hides its button, and Up
// and Down step over its item.
void schermataCalcolo::setFromPage(int from) { fromPage = from; }

void schermataCalcolo::showFullScreenCustom()
{
    selection = selectionNone;
    editFlag = 0;
    additivoValue = noDataValue;
    ui->additivoValueLabel->setText(getString(languageSelected, textInserisci));
    // slotShowPage formats calcResult even while the result block is hidden, so the results of an
    // earlier visit are cleared here.
    for (int &r : calcResult)
        r = 0;

    pc::relabelPage(this);

    pc::showPageAndRefresh(this, refreshTimer, &schermataCalcolo::slotShowPage);

    // Shown with the result block hidden and no percentage entered.
    hideCalcolo();
    // Starting a running QTimer restarts it, so the refresh period is counted from here in either
    // case.
    refreshTimer->start(pc::refreshPeriodMs);
}

void schermataCalcolo::hideCustom() { pc::hidePage(this, refreshTimer); }

void schermataCalcolo::redraw() { pc::redrawNow(this, refreshTimer, &schermataCalcolo::slotShowPage); }

void schermataCalcolo::sendKeyEvent(QKeyEvent *e)
{
    // A hidden page must not act on keys, since Return or Escape would emit a navigation signal
    // from a page the operator cannot see.
    if (e == nullptr || !isVisible())
        return;

    const int key = e->key();
    // True while a percentage is being keyed in; Up and Down then change the value instead of
    // moving the highlight.
    const bool entering = selection == selectionAdditivo && editFlag == 1;

    if (key == Qt::Key_Return) {
        if (selection == selectionAdditivo) {
            if (editFlag == 0) {
                // A new entry starts from 0.0 with the results hidden.
                editFlag = 1;
                // hideCalcolo also sets additivoValue to noDataValue, so the 0 has to be assigned
                // after it. In the other order the entry would begin without a percentage.
                hideCalcolo();
                additivoValue = 0;
            } else {
                // Zero is a valid entry, so 0.0 % is computed as well; a negative value stands for
                // no percentage. The value is kept after the entry ends and stays on display
                // beside the results.
                if (additivoValue >= 0)
                    showCalcolo();
                editFlag = 0;
            }
        } else if (selection == selectionTaratura) {
            // Hidden before the signal, so a directly connected slot that opens the next page
            // finds this one already gone.
            setVisible(false);
            emit signalGoToCalibrationPage();
        } else if (selection == selectionLavoro) {
            setVisible(false);
            emit signalGoToWorkPage();
        }
        return;
    }
    if (key == Qt::Key_Escape) {
        setVisible(false);
        emit signalExitPage();
        return;
    }
    if (key == Qt::Key_F2) {
        // MainWindow's slot hides this page.
        emit signalShowTabellaPage();
        return;
    }
    // These keys do nothing here and leave without a redraw; other keys not handled below reach
    // the redraw() at the end.
    if (key == Qt::Key_Tab || key == Qt::Key_Home || key == Qt::Key_F1 || (key >= Qt::Key_F3 && key <= Qt::Key_F8))
        return;

    if (key == Qt::Key_Up) {
        pc::restartSelectionTimer(selectionTimer);
        if (entering) {
            // One step is 0.1 %, with a stop at the maximum: 99 becomes 100 and 100 stays 100.
            // There is no redraw here, so the new value appears with the next periodic refresh.
            additivoValue = qMin(additivoValue + 1, static_cast<int>(maxAdditivoValue));
            return;
        }
        // Up goes from none to 1, then through 2 and 3 and back to 1. With fromPage 0 a step from
        // 1 gives 2, which is turned into 3 at once, so the hidden button is never highlighted.
        selection += 1;
        editFlag = 0;
        // The return to the calibration side is hidden when opened from the work screen.
        if (fromPage == 0 && selection == selectionTaratura)
            selection = selectionLavoro;
        if (selection > selectionLavoro)
            selection = selectionAdditivo;
        redraw();
        return;
    }
    if (key == Qt::Key_Down) {
        pc::restartSelectionTimer(selectionTimer);
        if (entering) {
            // The floor is 0 and not noDataValue, so stepping down cannot turn a running entry
            // into one without a percentage.
            additivoValue = additivoValue > 0 ? additivoValue - 1 : 0;
            return;
        }
        // Down runs the other way: 1 wraps to 3, 3 goes to 2 and 2 to 1. With fromPage 0 a step
        // from 3 lands on 2 and is moved on to 1. With nothing highlighted Down selects nothing.
        if (selection == selectionAdditivo)
            selection = selectionLavoro;
        else if (selection == selectionTaratura || selection == selectionLavoro)
            selection -= 1;
        editFlag = 0;
        if (fromPage == 0 && selection == selectionTaratura)
            selection = selectionAdditivo;
        redraw();
        return;
    }
    redraw();
}

void schermataCalcolo::sendEncoderEvent(int encoderEvent) { Q_UNUSED(encoderEvent); }

// showCalcolo and hideCalcolo both walk this list, so a label added to the result rows has to be
// entered here to appear and disappear with them.
QList<QLabel *> schermataCalcolo::resultRowLabels() const
{
    return {ui->profondita3cmLabel, ui->profondita3cmUnitLabel, ui->profondita3cmValueLabel,
            ui->profondita5cmLabel, ui->profondita5cmUnitLabel, ui->profondita5cmValueLabel,
            ui->profondita7cmLabel, ui->profondita7cmUnitLabel, ui->profondita7cmValueLabel,
            ui->profondita10cmLabel, ui->profondita10cmUnitLabel, ui->profondita10cmValueLabel};
}

void schermataCalcolo::showCalcolo()
{
    // Without a percentage the computation is skipped, but the block is still shown with whatever
    // calcResult holds.
    if (additivoValue >= 0) {
        // additivoValue counts tenths, so 25 is passed on as 2.5 %. The unit index selects the
        // coefficient set; the results are kept in SI hundredths all the same.
        const float percent = static_cast<float>(additivoValue) / 10.0f;
        getCalc(percent, pc::unitIndex(*this), &calcResult[0], &calcResult[1], &calcResult[2], &calcResult[3]);
    }
    // The title first, the panel last.
    ui->selezionaInBaseAllaProfTitleLabel->show();
    for (QLabel *label : resultRowLabels())
        label->show();
    ui->calcoloFrame->show();
}

void schermataCalcolo::hideCalcolo()
{
    ui->calcoloFrame->hide();
    ui->selezionaInBaseAllaProfTitleLabel->hide();
    for (QLabel *label : resultRowLabels())
        label->hide();
    // Dropped together with the block, so a percentage does not stay on display without its
    // results. calcResult itself is left alone.
    additivoValue = noDataValue;
}

void schermataCalcolo::setTextLabel()
{
    for (QLabel *label : {ui->calcolaPortataDesiderataTitleLabel, ui->percentAdditivoLabel, ui->additivoValueLabel,
                          ui->selezionaInBaseAllaProfTitleLabel, ui->profondita3cmLabel, ui->profondita3cmUnitLabel,
                          ui->profondita3cmValueLabel, ui->profondita5cmLabel, ui->profondita5cmUnitLabel,
                          ui->profondita5cmValueLabel, ui->profondita7cmLabel, ui->profondita7cmUnitLabel,
                          ui->profondita7cmValueLabel, ui->profondita10cmLabel, ui->profondita10cmUnitLabel,
                          ui->profondita10cmValueLabel})
        label->setAutoFillBackground(false);

    // Taken anew on every call, so the depth labels follow a change of unit system.
    const tsCalcSet &set = calcSet[pc::unitIndex(*this)];
    const QString shortUnit = getStringUnitSystemSelected(unitClass::labelShort);

    ui->calcolaPortataDesiderataTitleLabel->setText(getString(languageSelected, textCalcolaTitle));
    ui->percentAdditivoLabel->setText(getString(languageSelected, textPercentAdditivo));
    ui->additivoValueLabel->setText(getString(languageSelected, textInserisci));
    ui->selezionaInBaseAllaProfTitleLabel->setText(getString(languageSelected, textSelezionaProf));

    // The three arrays run in depth order. Index k has to mean the same depth here, in
    // labelProfondita and in calcResult.
    QLabel *const captions[] = {ui->profondita3cmLabel, ui->profondita5cmLabel, ui->profondita7cmLabel,
                                ui->profondita10cmLabel};
    QLabel *const units[] = {ui->profondita3cmUnitLabel, ui->profondita5cmUnitLabel, ui->profondita7cmUnitLabel,
                             ui->profondita10cmUnitLabel};
    QLabel *const values[] = {ui->profondita3cmValueLabel, ui->profondita5cmValueLabel, ui->profondita7cmValueLabel,
                              ui->profondita10cmValueLabel};
    for (int k = 0; k < numDepths; ++k) {
        captions[k]->setText(getString(languageSelected, textPerProf));
        units[k]->setText(set.labelProfondita[k] + " " + shortUnit);
        // Only a placeholder: slotShowPage calls this method on each refresh that it carries out
        // and then writes the results over it.
        values[k]->setText(kNoResult);
    }
}

void schermataCalcolo::setDefaultFontLabel()
{
    // Runs first because the font members are used from the next line on.
    setFonts();
    ui->calcolaPortataDesiderataTitleLabel->setFont(font12);
    ui->percentAdditivoLabel->setFont(font23);
    ui->additivoValueLabel->setFont(fontBold18);
    ui->selezionaInBaseAllaProfTitleLabel->setFont(font12);
    for (QLabel *label :
         {ui->profondita3cmLabel, ui->profondita5cmLabel, ui->profondita7cmLabel, ui->profondita10cmLabel})
        label->setFont(font23);
    for (QLabel *label : {ui->profondita3cmUnitLabel, ui->profondita5cmUnitLabel, ui->profondita7cmUnitLabel,
                          ui->profondita10cmUnitLabel})
        label->setFont(font13);
    for (QLabel *label : {ui->profondita3cmValueLabel, ui->profondita5cmValueLabel, ui->profondita7cmValueLabel,
                          ui->profondita10cmValueLabel})
        label->setFont(fontBold25);
}

void schermataCalcolo::resizeFontLabel()
{
    // The last argument is the font the fit starts from. It need not be the one set in
    // setDefaultFontLabel: the unit labels get font13 there and are fitted from font23 here.
    pc::fitText(*this, ui->calcolaPortataDesiderataTitleLabel, pc::fitWide, font12);
    pc::fitText(*this, ui->percentAdditivoLabel, pc::fitWide, font23);
    pc::fitText(*this, ui->additivoValueLabel, pc::fitNarrow, fontBold18);
    pc::fitText(*this, ui->selezionaInBaseAllaProfTitleLabel, pc::fitWide, font12);
    // The first caption starts from the bold size, the others from font23.
    pc::fitText(*this, ui->profondita3cmLabel, pc::fitWide, fontBold18);
    pc::fitText(*this, ui->profondita5cmLabel, pc::fitWide, font23);
    pc::fitText(*this, ui->profondita7cmLabel, pc::fitWide, font23);
    pc::fitText(*this, ui->profondita10cmLabel, pc::fitWide, font23);
    for (QLabel *label : {ui->profondita3cmUnitLabel, ui->profondita5cmUnitLabel, ui->profondita7cmUnitLabel,
                          ui->profondita10cmUnitLabel})
        pc::fitText(*this, label, pc::fitWide, font23);
    for (QLabel *label : {ui->profondita3cmValueLabel, ui->profondita5cmValueLabel, ui->profondita7cmValueLabel,
                          ui->profondita10cmValueLabel})
        pc::fitText(*this, label, pc::fitNarrow, fontBold18);
}

void schermataCalcolo::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

void schermataCalcolo::slotShowPage()
{
    // Static, so the blink phase lasts from one refresh to the next. beginRefresh receives it, and
    // a false result ends the refresh before anything is drawn.
    static bool blinkFlag = false;
    if (!pc::beginRefresh(this, blinkFlag))
        return;
    readUnitSelected();
    // Comes after readUnitSelected, because it writes the labels of the unit just read, and before
    // the values below, because it resets their labels to the prompt and the placeholders.
    setTextLabel();

    const int u = pc::unitIndex(*this);
    const int dec = displayDecimals[u];

    ui->ritorna_a_Lavoro_PushButton->setVisible(true);
    // The calibration side can be returned to only if the page was opened from there.
    ui->ritorna_a_Taratura_PushButton->setVisible(fromPage != 0);

    // The percentage button blinks while an entry is running.
    pageConvention::applyStyle(ui->inserisciAdditivoPushButton, 
        pc::highlightStyle(*this, selection == selectionAdditivo, editFlag == 1, blinkFlag));
    pageConvention::applyStyle(ui->ritorna_a_Taratura_PushButton, pc::backButtonStyle(*this, selection == selectionTaratura));
    pageConvention::applyStyle(ui->ritorna_a_Lavoro_PushButton, pc::backButtonStyle(*this, selection == selectionLavoro));

    const QString percent =
        additivoValue < 0 ? getString(languageSelected, textInserisci) : pc::formatTenths(additivoValue, dec);
    pc::setTextAndFit(*this, ui->additivoValueLabel, percent, pc::fitNarrow, fontBold18);

    // Written whether or not the result block is visible.
    QLabel *const values[] = {ui->profondita3cmValueLabel, ui->profondita5cmValueLabel, ui->profondita7cmValueLabel,
                              ui->profondita10cmValueLabel};
    const QString rateUnit = getStringUnitSystemSelected(unitClass::labelRate);
    for (int k = 0; k < numDepths; ++k) {
        // The conversion result goes to the label only and calcResult stays in SI, so rounding in
        // the conversion does not build up from one refresh to the next.
        const int shown = getConversionPortata(calcResult[k], unitClass::unitSI, static_cast<unsigned>(u),
                                               static_cast<unsigned>(stepPortata[u]));
        pc::setTextAndFit(*this, values[k], pc::formatHundredths(shown, dec) + " " + rateUnit, pc::fitNarrow,
                          fontBold18);
    }
}

void schermataCalcolo::slotHideSelectionTimeout()
{
    // A running entry ends without a computation. additivoValue keeps what was keyed in, and the
    // next Return on the item begins again from 0.0.
    selection = selectionNone;
    editFlag = 0;
}

void schermataCalcolo::keyPressEvent(QKeyEvent *event) { pc::acceptPageKey(this, event); }
