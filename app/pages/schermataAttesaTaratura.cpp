#include "schermataAttesaTaratura.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_schermataAttesaTaratura.h"

#include <QKeyEvent>
#include <QPixmap>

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
    const QFont titleFont = setupPages::applicationFont(12, 2);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    readLanguageFile();
    ui->titoloLabel->setFont(titleFont);
    ui->titoloLabel->setText(getString(languageSelected, kTitleText));
    ui->titoloLabel->setAutoFillBackground(false);
    ui->processBarLabel->setAutoFillBackground(false);
}

schermataAttesaTaratura::~schermataAttesaTaratura() { delete ui; }

void schermataAttesaTaratura::showFullScreenCustom()
{
    getLanguageSelected();
    readUnitSelected();
    pageTsData.calStatus = 0;
    ui->processBarLabel->setPixmap(QPixmap());
    // The title follows the language chosen since the last show.
    pageConvention::setTextAndFit(*this, ui->titoloLabel, getString(languageSelected, kTitleText),
                                  pageConvention::fitWide, font13);
    showFullScreen();
}

void schermataAttesaTaratura::hideCustom()
{
    pageConvention::hidePage(this);
    pageTsData.calStatus = 0;
    ui->processBarLabel->setPixmap(QPixmap());
}

void schermataAttesaTaratura::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible() || event->key() != Qt::Key_Escape)
        return;
    setVisible(false);
    emit signalExitPage();
}

void schermataAttesaTaratura::sendEncoderEvent(int code) { Q_UNUSED(code); }

void schermataAttesaTaratura::slotSetData(TS_DATA tsDataLoc)
{
    pageTsData = tsDataLoc;
    setupPages::showProgressBar(ui->processBarLabel, pageTsData.calStatus);
}

void schermataAttesaTaratura::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
