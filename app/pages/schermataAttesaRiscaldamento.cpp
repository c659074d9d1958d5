#include "schermataAttesaRiscaldamento.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_schermataAttesaRiscaldamento.h"

#include <QKeyEvent>
#include <QPixmap>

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
    const QFont titleFont = setupPages::applicationFont(12, 2);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    readLanguageFile();
    ui->titoloLabel->setFont(titleFont);
    ui->titoloLabel->setText(getString(languageSelected, kTitleText));
    ui->titoloLabel->setAutoFillBackground(false);
    ui->processBarLabel->setAutoFillBackground(false);
}

schermataAttesaRiscaldamento::~schermataAttesaRiscaldamento() { delete ui; }

void schermataAttesaRiscaldamento::showFullScreenCustom()
{
    getLanguageSelected();
    readUnitSelected();
    pageTsData.sprayWarmComp = 0;
    ui->processBarLabel->setPixmap(QPixmap());
    // The title follows the language chosen since the last show.
    pageConvention::setTextAndFit(*this, ui->titoloLabel, getString(languageSelected, kTitleText),
                                  pageConvention::fitWide, font13);
    showFullScreen();
}

void schermataAttesaRiscaldamento::hideCustom()
{
    pageConvention::hidePage(this);
    pageTsData.sprayWarmComp = 0;
    ui->processBarLabel->setPixmap(QPixmap());
}

void schermataAttesaRiscaldamento::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible() || event->key() != Qt::Key_Escape)
        return;
    setVisible(false);
    emit signalExitPage();
}

void schermataAttesaRiscaldamento::sendEncoderEvent(int code) { Q_UNUSED(code); }

void schermataAttesaRiscaldamento::slotSetData(TS_DATA tsDataLoc)
{
    pageTsData = tsDataLoc;
    setupPages::showProgressBar(ui->processBarLabel, pageTsData.sprayWarmComp);
}

void schermataAttesaRiscaldamento::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
