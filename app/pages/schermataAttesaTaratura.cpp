/*
 * Displays calStatus as a progress bar that follows the data sets the page receives. Each set goes
 * through slotSetData, which stores it and has the bar updated from the old and the new progress.
 * Show and hide work from the stored value, so a set that came while the page was hidden counts at
 * the next show. Encoder events are ignored.
 */
#include "schermataAttesaTaratura.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_schermataAttesaTaratura.h"

#include <QKeyEvent>

namespace {

// Text id of the title.
const int kTitleText = 26;

}  // namespace

schermataAttesaTaratura::schermataAttesaTaratura(QWidget *parent)
    : QWidget(parent),
      languageClass(),
      unitClass(),
      commonClass(),
      ui(new Ui_schermataAttesaTaratura),
      pageTsData()
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    readLanguageFile();
    setupPages::setUpProgressPage(ui->titoloLabel, ui->processBarLabel, getString(languageSelected, kTitleText));
}

schermataAttesaTaratura::~schermataAttesaTaratura() { delete ui; }

void schermataAttesaTaratura::showFullScreenCustom()
{
    // The title follows the language chosen since the last show.
    setupPages::showProgressPage(this, ui->titoloLabel, ui->processBarLabel, kTitleText, pageTsData.calStatus);
}

void schermataAttesaTaratura::hideCustom() { setupPages::hideProgressPage(this, ui->processBarLabel, pageTsData.calStatus); }

void schermataAttesaTaratura::sendKeyEvent(QKeyEvent *event) { setupPages::progressPageKey(this, event); }

void schermataAttesaTaratura::sendEncoderEvent(int code) { Q_UNUSED(code); }

void schermataAttesaTaratura::slotSetData(const TS_DATA &tsDataLoc)
{
    // Saved first, since the next line replaces the whole set; without it the helper would get the
    // new progress twice, for example 71 and 71 instead of 70 and 71.
    const qint32 before = pageTsData.calStatus;
    pageTsData = tsDataLoc;
    setupPages::updateProgressBar(ui->processBarLabel, before, pageTsData.calStatus);
}

void schermataAttesaTaratura::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
