/*
 * Displays sprayWarmComp as a progress bar that follows the data sets the page receives.
 * slotSetData stores each set and hands the old and the new progress to the setupPages helper,
 * while show and hide hand over the stored value. Since sets are stored even while the page is
 * hidden, a later show starts from the latest progress received. Encoder events are ignored.
 */
#include "schermataAttesaRiscaldamento.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_schermataAttesaRiscaldamento.h"

#include <QKeyEvent>

namespace {

// Text id of the title.
const int kTitleText = 52;

}  // namespace

schermataAttesaRiscaldamento::schermataAttesaRiscaldamento(QWidget *parent)
    : QWidget(parent),
      languageClass(),
      unitClass(),
      commonClass(),
      ui(new Ui_schermataAttesaRiscaldamento),
      pageTsData()
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    readLanguageFile();
    setupPages::setUpProgressPage(ui->titoloLabel, ui->processBarLabel, getString(languageSelected, kTitleText));
}

schermataAttesaRiscaldamento::~schermataAttesaRiscaldamento() { delete ui; }

void schermataAttesaRiscaldamento::showFullScreenCustom()
{
    // The title follows the language chosen since the last show.
    setupPages::showProgressPage(this, ui->titoloLabel, ui->processBarLabel, kTitleText, pageTsData.sprayWarmComp);
}

void schermataAttesaRiscaldamento::hideCustom()
{
    setupPages::hideProgressPage(this, ui->processBarLabel, pageTsData.sprayWarmComp);
}

void schermataAttesaRiscaldamento::sendKeyEvent(QKeyEvent *event) { setupPages::progressPageKey(this, event); }

void schermataAttesaRiscaldamento::sendEncoderEvent(int code) { Q_UNUSED(code); }

void schermataAttesaRiscaldamento::slotSetData(const TS_DATA &tsDataLoc)
{
    // Read before the assignment overwrites it, because the helper takes both values: a step from
    // 40 to 41 passes 40 as the old progress and 41 as the new one.
    const qint32 before = pageTsData.sprayWarmComp;
    pageTsData = tsDataLoc;
    setupPages::updateProgressBar(ui->processBarLabel, before, pageTsData.sprayWarmComp);
}

void schermataAttesaRiscaldamento::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
