/*
 * Shows a notice with a start button and reports the start through signalInizioRiscaldamento. That
 * signal has two routes: a touch on the button emits it here, while key events go to the shared
 * start-notice handler, which receives the signal as a member pointer. Both the handler and the
 * timer slot work on the same selection field, and the slot sets it back to 0.
 */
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
    // An explicit hide keeps this child widget hidden when its parent is shown.
    setVisible(false);
    selection = 0;

    readLanguageFile();
    // Must come before the texts are fetched below, since they are looked up by languageSelected.
    getLanguageSelected();

    // Title and button keep the language in force when the page is built;
    // the note follows the language on every show.
    setupPages::setUpStartNotice(ui->titoloLabel, ui->avvisoLabel, ui->iniziaPushButton,
                                 getString(languageSelected, kTitleText), note(),
                                 getString(languageSelected, kStartText), *this);
    connect(ui->iniziaPushButton, &QPushButton::clicked, this,
            &avvisoInizioRiscaldamento::slotInizioRiscaldamentoPushButtonClicked);

    selectionTimer = pageConvention::createSelectionTimer(this, &avvisoInizioRiscaldamento::slotHideSelectionTimeout);
}

avvisoInizioRiscaldamento::~avvisoInizioRiscaldamento() { delete ui; }

QString avvisoInizioRiscaldamento::note() { return getNote(languageSelected, noteStartWarm); }

void avvisoInizioRiscaldamento::showFullScreenCustom()
{
    // Read again first, because note() uses the stored language.
    getLanguageSelected();
    setupPages::showStartNotice(this, ui->avvisoLabel, note(), ui->iniziaPushButton, ui->scrollArea, selection);
}

void avvisoInizioRiscaldamento::hideCustom() { pageConvention::hidePage(this); }

void avvisoInizioRiscaldamento::sendKeyEvent(QKeyEvent *event)
{
    setupPages::startNoticeKey(this, event, ui->scrollArea, ui->iniziaPushButton, selectionTimer, selection,
                               &avvisoInizioRiscaldamento::signalInizioRiscaldamento);
}

void avvisoInizioRiscaldamento::sendEncoderEvent(int code) { Q_UNUSED(code); }

void avvisoInizioRiscaldamento::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

void avvisoInizioRiscaldamento::slotHideSelectionTimeout()
{
    // Cleared before the button is redrawn, as the redraw takes the selection as its input.
    selection = 0;
    setupPages::showStartButton(ui->iniziaPushButton, selection, *this);
}

void avvisoInizioRiscaldamento::slotInizioRiscaldamentoPushButtonClicked()
{
    // A touch starts at once, wherever the note stands.
    emit signalInizioRiscaldamento();
    // Hidden after the signal, so directly connected slots run while the page is still visible.
    setVisible(false);
}

void avvisoInizioRiscaldamento::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
