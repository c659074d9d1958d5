#include "avvisoInizioRiscaldamento.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_avvisoInizioRiscaldamento.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

// Text ids of the title and of the start button.
const int kTitleText = 25;
const int kStartText = 22;

}  // namespace

avvisoInizioRiscaldamento::avvisoInizioRiscaldamento(QWidget *parent)
    : QWidget(parent),
      languageClass(),
      unitClass(),
      commonClass(),
      ui(new Ui_avvisoInizioRiscaldamento),
      selection(0),
      selectionTimer(nullptr),
      pageTsData()
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);
    selection = 0;

    readLanguageFile();
    getLanguageSelected();

    // Title and button keep the language in force when the page is built;
    // the note follows the language on every show.
    ui->titoloLabel->setFont(setupPages::applicationFont(12, 2));
    ui->titoloLabel->setText(getString(languageSelected, kTitleText));
    ui->titoloLabel->setAutoFillBackground(false);
    ui->avvisoLabel->setFont(setupPages::applicationFont(18, 2));
    ui->avvisoLabel->setText(note());
    ui->avvisoLabel->setWordWrap(true);

    ui->iniziaPushButton->setAutoFillBackground(false);
    ui->iniziaPushButton->setCheckable(false);
    ui->iniziaPushButton->setFont(setupPages::applicationFont(19, 75));
    ui->iniziaPushButton->setStyleSheet(styleButtonUnselected);
    ui->iniziaPushButton->setText(getString(languageSelected, kStartText));
    connect(ui->iniziaPushButton, &QPushButton::clicked, this,
            &avvisoInizioRiscaldamento::slotInizioRiscaldamentoPushButtonClicked);

    selectionTimer = pageConvention::createSelectionTimer(this, &avvisoInizioRiscaldamento::slotHideSelectionTimeout);
}

avvisoInizioRiscaldamento::~avvisoInizioRiscaldamento() { delete ui; }

QString avvisoInizioRiscaldamento::note() { return getNote(languageSelected, noteStartWarm); }

void avvisoInizioRiscaldamento::showFullScreenCustom()
{
    getLanguageSelected();
    selection = 0;
    setupPages::showStartButton(ui->iniziaPushButton, selection, *this);
    ui->avvisoLabel->setText(note());
    setupPages::scrollToTop(ui->scrollArea);
    showFullScreen();
}

void avvisoInizioRiscaldamento::hideCustom() { pageConvention::hidePage(this); }

void avvisoInizioRiscaldamento::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible())
        return;
    switch (setupPages::handleStartNoticeKey(event->key(), ui->scrollArea, ui->iniziaPushButton, selectionTimer,
                                             selection, *this)) {
    case setupPages::startNoticeStart:
        setVisible(false);
        emit signalInizioRiscaldamento();
        break;
    case setupPages::startNoticeExit:
        setVisible(false);
        emit signalExitPage();
        break;
    case setupPages::startNoticeNone:
        break;
    }
}

void avvisoInizioRiscaldamento::sendEncoderEvent(int code) { Q_UNUSED(code); }

void avvisoInizioRiscaldamento::slotSetData(TS_DATA tsDataLoc) { pageTsData = tsDataLoc; }

void avvisoInizioRiscaldamento::slotHideSelectionTimeout()
{
    selection = 0;
    setupPages::showStartButton(ui->iniziaPushButton, selection, *this);
}

void avvisoInizioRiscaldamento::slotInizioRiscaldamentoPushButtonClicked()
{
    // A touch starts at once, wherever the note stands.
    emit signalInizioRiscaldamento();
    setVisible(false);
}

void avvisoInizioRiscaldamento::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
