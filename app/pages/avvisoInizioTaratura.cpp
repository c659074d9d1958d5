/*
 * Shows a scrollable note with a start button and turns the operator's confirmation into
 * signalInizioTaratura(). The setupPages helpers do the layout, the display and the key handling,
 * working on the widgets and the selection field that this page hands them. Keys come in through
 * sendKeyEvent and touches through the button's clicked signal. The selection timer's slot takes
 * the highlight away again.
 */
#include "avvisoInizioTaratura.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_avvisoInizioTaratura.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

// Text ids of the title and of the start button.
const int kTitleText = 25;
const int kStartText = 22;

}  // namespace

avvisoInizioTaratura::avvisoInizioTaratura(QWidget *parent)
    : QWidget(parent),
      languageClass(),
      unitClass(),
      commonClass(),
      ui(new Ui_avvisoInizioTaratura),
      selection(0),
      selectionTimer(nullptr),
      pageTsData()
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);
    selection = 0;

    // The title, the note and the button text below are looked up by languageSelected, so the
    // language is read first.
    readLanguageFile();
    getLanguageSelected();

    // Title and button keep the language in force when the page is built;
    // the note follows the language on every show.
    setupPages::setUpStartNotice(ui->titoloLabel, ui->avvisoLabel, ui->iniziaPushButton,
                                 getString(languageSelected, kTitleText), note(),
                                 getString(languageSelected, kStartText), *this);
    connect(ui->iniziaPushButton, &QPushButton::clicked, this,
            &avvisoInizioTaratura::slotInizioTaraturaPushButtonClicked);

    selectionTimer = pageConvention::createSelectionTimer(this, &avvisoInizioTaratura::slotHideSelectionTimeout);
}

// ui is a plain struct without a Qt parent, so it has to be deleted by hand; the widgets it points
// to belong to this page.
avvisoInizioTaratura::~avvisoInizioTaratura() { delete ui; }

QString avvisoInizioTaratura::note() { return getNote(languageSelected, noteStartCal); }

void avvisoInizioTaratura::showFullScreenCustom()
{
    getLanguageSelected();
    setupPages::showStartNotice(this, ui->avvisoLabel, note(), ui->iniziaPushButton, ui->scrollArea, selection);
}

void avvisoInizioTaratura::hideCustom() { pageConvention::hidePage(this); }

void avvisoInizioTaratura::sendKeyEvent(QKeyEvent *event)
{
    // The signal travels as a member pointer, so one helper can serve pages that emit different
    // signals.
    setupPages::startNoticeKey(this, event, ui->scrollArea, ui->iniziaPushButton, selectionTimer, selection,
                               &avvisoInizioTaratura::signalInizioTaratura);
}

void avvisoInizioTaratura::sendEncoderEvent(int code) { Q_UNUSED(code); }

void avvisoInizioTaratura::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

void avvisoInizioTaratura::slotHideSelectionTimeout()
{
    // Cleared before the redraw, because showStartButton is handed the new value.
    selection = 0;
    setupPages::showStartButton(ui->iniziaPushButton, selection, *this);
}

void avvisoInizioTaratura::slotInizioTaraturaPushButtonClicked()
{
    // A touch starts at once, wherever the note stands.
    emit signalInizioTaratura();
    // Hidden after the signal, so a directly connected slot still finds this page visible.
    setVisible(false);
}

void avvisoInizioTaratura::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
