/*
 * Runs the work screen: live implement data and a lower block that shows one of three data sets.
 * Data and drawing are separate: slotSetData only stores, and slotShowPage draws from pageTsData
 * and the state fields, on the refresh timer or right after a key. sendKeyEvent times the Tab hold
 * and passes other presses to keyPress, which moves the highlight, edits the desired flow rate or
 * emits a signal for others to act on. relabelFlag asks the next refresh to renew fonts and
 * captions before the values.
 */
#include "schermataDiLavoro.h"

#include "pageconvention.h"
#include "ui_schermataDiLavoro.h"

#include <QDebug>
#include <QKeyEvent>
#include <QTimer>

namespace pc = pageConvention;

namespace {

// Text ids of the text table.
enum {
    idEseguiTaratura = 8,
    idPortataDesiderata = 9,
    idPortataEffettiva = 10,
    idLetturaDati = 11,
    idAdditivo = 12,
    idParziale = 13,
    idDistanza = 14,
    idErroriRiscontrati = 15,
    idNessunErrore = 16,
    idRicircolo = 18,
    idTotali = 19,
    idOre = 20,
    idTotale = 21,
    idInizia = 22,
    idErroriPresenti = 23,
    idVedi = 24,
    idTamburo = 42,
    idPosteriore = 43,
    idEseguiRiscaldamento = 53,
};

// Labels of the lower block per data set: unit label indexes, text ids and
// the widths of the two captions (their heights stay).
struct dataSetLabels {
    // Fields ending in 1 belong to the first value of the block and those ending in 2 to the
    // second. The unit fields are indexes for getStringUnitSystemSelected, while the captions and
    // kinds are text ids for getString; the two must not be mixed.
    int unit1;
    int caption1;
    int width1;
    int kind1;
    int unit2;
    int caption2;
    int width2;
    int kind2;
    // Has to agree with keyReturn, which starts the warm-up from the hours set and the calibration
    // from the other two.
    int startCaption;
};

// Indexed by dataSet, so the order of the rows must follow the numbering of the data sets.
const dataSetLabels kDataSetLabels[schermataDiLavoro::numDataSets] = {
    {unitClass::labelVolume, idAdditivo, 60, idParziale, unitClass::labelDistance, idDistanza, 60, idParziale,
     idEseguiTaratura},
    {unitClass::labelVolume, idAdditivo, 60, idTotale, unitClass::labelDistance, idDistanza, 60, idTotale,
     idEseguiTaratura},
    {unitClass::labelHours, idRicircolo, 100, idOre, unitClass::labelHours, idTotali, 80, idOre,
     idEseguiRiscaldamento},
};

// The image is added to this base only while the lamp is lit; applying the base alone takes the
// image away again.
const char kReserveLampBase[] = "background-color: transparent;";
const char kReserveLampImage[] = "border-image: url(:/media/SpiaRiserva.png);";

// Hour counters are tenths of an hour, shown as whole hours (truncated).
QString formatHours(qint64 tenths)
{
    // A negative counter means no data and shows the placeholder. Otherwise 1239 tenths give 123
    // and 9 tenths give 0.
    if (tenths < 0)
        return QString(pc::noDataWork);
    return QString::number(tenths / 10);
}

}  // namespace

schermataDiLavoro::schermataDiLavoro(QWidget *parent)
    : QWidget(parent), dataSet(dataSetPartial), relabelFlag(1), pageTsData(), ui(new Ui_schermataDiLavoro),
      refreshTimer(nullptr), selection(selectionNone), editValue{0, 0}, resetArmedFlag(0), editFlag(0),
      selectionTimer(nullptr), engineeringTimer(nullptr), tabReleaseTimer(nullptr)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);
    readLanguageFile();

    for (QPushButton *arrow : {ui->rightPushButton, ui->leftPushButton}) {
        arrow->setAutoFillBackground(false);
        arrow->setCheckable(false);
        arrow->setStyleSheet(styleArrowButton);
    }
    ui->tamburoLabel->setStyleSheet(styleTamburoIconOff);
    ui->posterioreLabel->setStyleSheet(styleTamburoIconOff);
    ui->additivoLabel->setStyleSheet(styleAdditivoIconOff);

    connect(ui->rightPushButton, &QPushButton::clicked, this, &schermataDiLavoro::slotRightPuschButtonClicked);
    connect(ui->leftPushButton, &QPushButton::clicked, this, &schermataDiLavoro::slotLeftPuschButtonClicked);

    refreshTimer = pc::createRefreshTimer(this, &schermataDiLavoro::slotShowPage);
    engineeringTimer = new QTimer(this);
    // Qt's default coarse timer may be off by about 5 %, which is 150 ms on a hold of 3 s; the
    // precise type keeps to milliseconds.
    engineeringTimer->setTimerType(Qt::PreciseTimer);
    engineeringTimer->setSingleShot(true);
    connect(engineeringTimer, &QTimer::timeout, this, &schermataDiLavoro::slotShowEngineeringDiagnosticPage);
    // No slot is connected to this timer. Only isActive() is asked, to tell whether a Tab press
    // still falls within the gap after a release.
    tabReleaseTimer = new QTimer(this);
    tabReleaseTimer->setSingleShot(true);
    tabReleaseTimer->setInterval(tabRepeatGapMs);
    selectionTimer = pc::createSelectionTimer(this, &schermataDiLavoro::slotHideSelectionTimeout);

    for (QPushButton *icon : {ui->tamburoPushButton, ui->sprayPushButton}) {
        icon->setCheckable(false);
        icon->setAutoFillBackground(false);
    }
}

schermataDiLavoro::~schermataDiLavoro()
{
    // The timer goes before ui, because its slot draws on the widgets that ui points to.
    delete refreshTimer;
    delete ui;
}

// ---------------------------------------------------------------- operations

void schermataDiLavoro::showFullScreenCustom()
{
    selection = selectionNone;
    editFlag = 0;
    resetArmedFlag = 0;
    // The unit or the language may have changed while the page was hidden, so the first refresh
    // has to renew the captions as well as the values.
    relabelFlag = 1;
    pc::relabelPage(this);
    showFullScreen();
    refreshTimer->stop();

    // A stored value above the limit of the shown unit system is brought
    // back to it, here and in MainWindow.
    const int limit = portataLimitSi();
    if (pageTsData.portataDesiderata > limit) {
        // The local copy is lowered too, so the redraw below already shows the limit instead of
        // waiting for the next data set.
        pageTsData.portataDesiderata = limit;
        emit signalNewPortataDesiderata(limit);
    }
    pc::redrawNow(this, refreshTimer, &schermataDiLavoro::slotShowPage);
}

void schermataDiLavoro::hideCustom()
{
    // Without these stops a Tab hold begun here could still open the engineering page after this
    // page has been left.
    engineeringTimer->stop();
    tabReleaseTimer->stop();
    relabelFlag = 1;
    pc::hidePage(this, refreshTimer);
}

void schermataDiLavoro::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible())
        return;
    // Tab is handled apart because its hold needs the release as well; the other keys act on the
    // press alone.
    if (event->key() == Qt::Key_Tab) {
        if (event->type() == QEvent::KeyPress)
            tabPressed();
        else if (event->type() == QEvent::KeyRelease && !event->isAutoRepeat())
            tabReleased();
        return;
    }
    if (event->type() == QEvent::KeyPress)
        keyPress(event->key());
}

void schermataDiLavoro::sendEncoderEvent(int) {}

// Stored without a redraw; the new values appear with the next refresh.
void schermataDiLavoro::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

void schermataDiLavoro::keyPressEvent(QKeyEvent *event) { pc::acceptPageKey(this, event); }

// The base class ignores a key release, which passes it on to the parent widget. The empty body
// leaves it accepted, so it ends here.
void schermataDiLavoro::keyReleaseEvent(QKeyEvent *) {}

// ---------------------------------------------------------------- keys

void schermataDiLavoro::keyPress(int key)
{
    // A case that breaks is redrawn at once at the end. One that returns has hidden the page, or
    // leaves what changed to the periodic refresh.
    switch (key) {
    case Qt::Key_Return:
        keyReturn();
        break;
    case Qt::Key_Escape:
        // Escape cancels the edit or the armed reset and keeps the highlight. The edited value is
        // lost, because the next Return on the item loads it again from the stored flow rate.
        if (selection == selectionPortata)
            editFlag = 0;
        else if (selection == selectionReset)
            resetArmedFlag = 0;
        break;
    case Qt::Key_Home:
        qDebug() << "Home";
        return;
    case Qt::Key_F1:
        changeDataSet(1);
        return;
    case Qt::Key_F2:
        // hideCustom stops the page's timers before the signal asks for another page. F3, F6 and
        // F7 keep the same order, while F5 and F8 only emit and leave this page open.
        hideCustom();
        emit signalShowTabellaPage();
        return;
    case Qt::Key_F3:
        hideCustom();
        emit signalShowCalcoloPage();
        return;
    case Qt::Key_F4:
        changeDataSet(-1);
        return;
    case Qt::Key_F5:
        emit signalPushButtonAdditivoClicked();
        return;
    case Qt::Key_F6:
        hideCustom();
        emit signalShowDisclaimerLicensePage(0, true);
        return;
    case Qt::Key_F7:
        hideCustom();
        emit signalShowSelezioneLinguaPage();
        return;
    case Qt::Key_F8:
        emit signalPushButtonTamburoClicked();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        pc::restartSelectionTimer(selectionTimer);
        // Up or Down disarms the reset, so a deletion takes two Returns with neither of these keys
        // between them.
        resetArmedFlag = 0;
        if (selection == selectionPortata && editFlag == 1) {
            // An edit step shows with the next refresh.
            const int u = pc::unitIndex(*this);
            if (key == Qt::Key_Up)
                editValue[u] += stepPortata[u];
            else if (editValue[u] > 0)
                editValue[u] -= stepPortata[u];
            // A step may overshoot either end: with a step of 10, Down from 4 gives -6, which is
            // brought back to 0. The upper limit is the one of the shown unit system.
            editValue[u] = qBound(0, editValue[u], maxPortataDesiderata[u]);
            return;
        }
        keyUpDown(key == Qt::Key_Up);
        break;
    default:
        break;
    }
    pc::redrawNow(this, refreshTimer, &schermataDiLavoro::slotShowPage);
}

// Tab held for 3 s opens the engineering page. A held key reaches the page
// in more than one way: as presses repeated without a release between them
// (a VNC viewer), as a release and a press for every repeat, flagged as
// auto-repeated or not (an X11 keyboard), or as one press and one release.
// So a press while the hold runs continues it, and a release only pauses
// it: a press within tabRepeatGapMs makes that release a repeat and the
// hold goes on, timed from its first press; without one the hold has ended.
// A release flagged as auto-repeated is always followed by its press.
void schermataDiLavoro::tabPressed()
{
    // Repeated presses must not restart the timer, or each repeat would put off the end of the
    // hold.
    if (engineeringTimer->isActive())
        return;
    if (tabReleaseTimer->isActive()) {
        tabReleaseTimer->stop();
        // The time left is counted from the first press, gaps included. A release at 1200 ms and a
        // press 30 ms later leave 3000 - 1230 = 1770 ms. qMax keeps a late press from giving a
        // negative interval; with 0 the timer fires on the next pass of the event loop.
        const qint64 left = engineeringHoldMs - engineeringHeld.elapsed();
        engineeringTimer->start(static_cast<int>(qMax<qint64>(0, left)));
        return;
    }
    // Neither timer runs, so this press begins a new hold and sets the moment from which a
    // continued hold is measured.
    engineeringHeld.start();
    engineeringTimer->start(engineeringHoldMs);
}

void schermataDiLavoro::tabReleased()
{
    // Once the hold has run out and the page request was sent, the release has nothing to pause,
    // and no gap is opened.
    if (!engineeringTimer->isActive())
        return;
    // Stopped at once, so the engineering page cannot open during the gap while the key may
    // already be up.
    engineeringTimer->stop();
    tabReleaseTimer->start();
}

void schermataDiLavoro::keyReturn()
{
    const int u = pc::unitIndex(*this);
    switch (selection) {
    case selectionStart: {
        // Both functions off, or no data at all from the implement.
        const bool bothOff = pageTsData.sprayState == 0 && pageTsData.mixState == 0;
        const bool noData = pageTsData.sprayState == noDataValue && pageTsData.mixState == noDataValue;
        // One function running is enough to refuse the start: sprayState 2 with mixState 0 fits
        // neither case. The same holds when only one of the two states has no data.
        if (!bothOff && !noData)
            return;
        resetArmedFlag = 0;
        if (dataSet == dataSetPartial || dataSet == dataSetTotal) {
            editFlag = 0;
            setVisible(false);
            emit signalInizioTaratura();
        } else if (dataSet == dataSetHours) {
            setVisible(false);
            emit signalInizioRiscaldamento();
        }
        return;
    }
    case selectionPortata:
        resetArmedFlag = 0;
        if (editFlag == 0) {
            // The edit runs in the shown unit, so its steps are steps of that unit, and it is
            // loaded anew from the stored SI value each time. The bound that follows keeps a
            // stored value above the limit out of the edit.
            editValue[u] = getConversionPortata(pageTsData.portataDesiderata, unitSI, static_cast<unsigned>(u),
                                                static_cast<unsigned>(stepPortata[u]));
            editValue[u] = qBound(0, editValue[u], maxPortataDesiderata[u]);
            editFlag = 1;
        } else {
            // Back to SI hundredths; MainWindow clamps, stores and pushes it.
            emit signalNewPortataDesiderata(getConversionPortata(editValue[u], static_cast<unsigned>(u), unitSI,
                                                                 static_cast<unsigned>(stepPortata[unitSI])));
            // From here on the label shows pageTsData.portataDesiderata again, so the new value
            // appears once it comes back in the page's data.
            editFlag = 0;
        }
        return;
    case selectionReset:
        // The hour counters have no reset, so Return does nothing for that data set.
        if (dataSet != dataSetPartial && dataSet != dataSetTotal)
            return;
        pc::restartSelectionTimer(selectionTimer);
        // The first Return arms the reset and makes the frames blink; the second one deletes. Each
        // restarts the selection timer, whose slot disarms the reset if the second Return does not
        // come in time.
        if (resetArmedFlag == 0) {
            resetArmedFlag = 1;
        } else {
            resetArmedFlag = 0;
            if (dataSet == dataSetPartial)
                emit signalDeletePart();
            else
                emit signalDeleteTotal();
        }
        editFlag = 0;
        return;
    case selectionErrori:
        resetArmedFlag = 0;
        emit signalShowErroriPage();
        return;
    default:
        return;
    }
}

void schermataDiLavoro::keyUpDown(bool up)
{
    // In the hours set both keys switch between the start and the flow rate, since the reset and
    // fault items are not offered there. With nothing highlighted Up picks the start and Down does
    // nothing.
    if (dataSet == dataSetHours) {
        // Items 1 and 2 only.
        switch (selection) {
        case selectionNone:
            selection = up ? selectionStart : selectionNone;
            break;
        case selectionStart:
            selection = selectionPortata;
            break;
        case selectionPortata:
            selection = selectionStart;
            break;
        default:
            break;
        }
        return;
    }
    // Up runs from the start through the flow rate, the reset and the fault item back to the
    // start. Down runs the other way, except that it goes from the start straight to the reset,
    // passing over the fault item. With nothing highlighted Up begins at the start and Down at the
    // reset.
    switch (selection) {
    case selectionNone:
        selection = up ? selectionStart : selectionReset;
        break;
    case selectionStart:
        selection = up ? selectionPortata : selectionReset;
        break;
    case selectionPortata:
        selection = up ? selectionReset : selectionStart;
        break;
    case selectionReset:
        // The fault item is offered only while a used fault is present.
        if (up)
            selection = usedErrorIsPresent(pageTsData) ? selectionErrori : selectionStart;
        else
            selection = selectionPortata;
        break;
    case selectionErrori:
        selection = up ? selectionStart : selectionReset;
        break;
    default:
        break;
    }
}

void schermataDiLavoro::changeDataSet(int step)
{
    // numDataSets is added because the remainder of a negative number is negative in C++. With
    // three sets, a step of -1 from 0 gives (0 - 1 + 3) % 3 = 2, and a step of 1 from 2 gives 0.
    dataSet = (dataSet + step + numDataSets) % numDataSets;
    relabelFlag = 1;
    // Highlight, edit and armed reset belong to the set just left. An armed reset carried over
    // from partial to total would let a single Return delete the totals.
    selection = selectionNone;
    resetArmedFlag = 0;
    editFlag = 0;
}

// The two arrows do by touch what F1 and F4 do by key.
void schermataDiLavoro::slotRightPuschButtonClicked() { changeDataSet(1); }

void schermataDiLavoro::slotLeftPuschButtonClicked() { changeDataSet(-1); }

void schermataDiLavoro::slotHideSelectionTimeout()
{
    // An open edit or an armed reset is dropped first and the highlight stays; only without either
    // does the highlight go. An edit that runs out is discarded without a signal, so the stored
    // flow rate remains.
    if (selection == selectionPortata && editFlag == 1) {
        editFlag = 0;
    } else if (selection == selectionReset && resetArmedFlag == 1) {
        resetArmedFlag = 0;
    } else {
        selection = selectionNone;
        editFlag = 0;
        resetArmedFlag = 0;
    }
}

void schermataDiLavoro::slotShowEngineeringDiagnosticPage() { emit signalShowEngineeringDiagnosticPage(); }

int schermataDiLavoro::portataLimitSi() const
{
    // Each limit is held in its own unit system, while the stored flow rate is SI. The US limit is
    // therefore converted before showFullScreenCustom compares the two.
    if (pc::unitIndex(*this) == unitUS)
        return getConversionPortata(maxPortataDesiderata[unitUS], unitUS, unitSI,
                                    static_cast<unsigned>(stepPortata[unitSI]));
    return maxPortataDesiderata[unitSI];
}

// ---------------------------------------------------------------- drawing

void schermataDiLavoro::setDefaultFontLabel()
{
    setFonts();
    for (QLabel *l : {ui->letturaDatiTitoloLabel, ui->erroriRiscontratiTitoloLabel})
        l->setFont(font12);
    for (QLabel *l : {ui->portataDesiderataUnitLabel, ui->portataEffettivaUnitLabel, ui->dati_1_UnitLabel,
                      ui->dati_2_UnitLabel, ui->b_dati_1_Label, ui->b_dati_2_Label})
        l->setFont(font13);
    for (QLabel *l : {ui->portataDesiderataLabel, ui->portataEffettivaLabel, ui->a_dati_1_Label, ui->a_dati_2_Label,
                      ui->erroriLabel, ui->tamburoLabel, ui->posterioreLabel, ui->additivoLabel})
        l->setFont(font23);
    for (QLabel *l : {ui->eseguiTaraturaRiscaldamentoValueLabel, ui->portataDesiderataValueLabel,
                      ui->portataEffettivaValueLabel, ui->dati1ValueLabel, ui->dati2ValueLabel, ui->erroriValueLabel}) {
        l->setFont(fontBold18);
        l->setAutoFillBackground(false);
    }
    for (QLabel *l : {ui->tamburoLabel, ui->posterioreLabel, ui->additivoLabel})
        l->setWordWrap(true);
}

void schermataDiLavoro::setTextLabel()
{
    const QString &lang = languageSelected;
    ui->eseguiTaraturaRiscaldamentoValueLabel->setText(getString(lang, idInizia));
    ui->portataDesiderataLabel->setText(getString(lang, idPortataDesiderata));
    ui->portataDesiderataUnitLabel->setText(getStringUnitSystemSelected(labelRate));
    ui->letturaDatiTitoloLabel->setText(getString(lang, idLetturaDati));
    ui->portataEffettivaLabel->setText(getString(lang, idPortataEffettiva));
    ui->portataEffettivaUnitLabel->setText(getStringUnitSystemSelected(labelRate));
    ui->erroriRiscontratiTitoloLabel->setText(getString(lang, idErroriRiscontrati));
    ui->erroriLabel->setText(getString(lang, idNessunErrore));
    ui->tamburoLabel->setText(getString(lang, idTamburo));
    ui->posterioreLabel->setText(getString(lang, idPosteriore));
    ui->additivoLabel->setText(getString(lang, idAdditivo));
}

void schermataDiLavoro::resizeFontLabel()
{
    const struct {
        QWidget *label;
        float ratio;
        const QFont &font;
    } fits[] = {
        {ui->eseguiTaraturaRiscaldamentoLabel, pc::fitMedium, font23},
        {ui->eseguiTaraturaRiscaldamentoValueLabel, pc::fitMedium, font23},
        {ui->portataDesiderataLabel, pc::fitWide, font23},
        {ui->portataDesiderataUnitLabel, pc::fitWide, font13},
        {ui->letturaDatiTitoloLabel, pc::fitWide, font12},
        {ui->portataEffettivaLabel, pc::fitWide, font23},
        {ui->portataEffettivaUnitLabel, pc::fitWide, font13},
        {ui->dati_1_UnitLabel, pc::fitWide, font13},
        {ui->a_dati_1_Label, pc::fitWide, font23},
        {ui->b_dati_1_Label, pc::fitMedium, font13},
        {ui->dati_2_UnitLabel, pc::fitWide, font13},
        {ui->a_dati_2_Label, pc::fitWide, font23},
        {ui->b_dati_2_Label, pc::fitMedium, font13},
        {ui->erroriRiscontratiTitoloLabel, pc::fitWide, font12},
    };
    for (const auto &f : fits)
        pc::fitText(*this, f.label, f.ratio, f.font);
    // The fault caption starts from the size it has now.
    const QFont erroriFont = ui->erroriLabel->font();
    pc::fitText(*this, ui->erroriLabel, pc::fitWide, erroriFont);
    for (QLabel *l : {ui->tamburoLabel, ui->posterioreLabel, ui->additivoLabel})
        pc::fitText(*this, l, pc::fitWide, font23);
}

void schermataDiLavoro::applyDataSetLabels()
{
    const dataSetLabels &d = kDataSetLabels[dataSet];
    const QString &lang = languageSelected;
    ui->dati_1_UnitLabel->setText(getStringUnitSystemSelected(d.unit1));
    ui->a_dati_1_Label->setText(getString(lang, d.caption1));
    // The hours set gives its captions widths of 100 and 80, where the other sets use 60, so the
    // width has to be set anew with each change of set.
    ui->a_dati_1_Label->resize(d.width1, ui->a_dati_1_Label->height());
    ui->b_dati_1_Label->setText(getString(lang, d.kind1));
    ui->dati_2_UnitLabel->setText(getStringUnitSystemSelected(d.unit2));
    ui->a_dati_2_Label->setText(getString(lang, d.caption2));
    ui->a_dati_2_Label->resize(d.width2, ui->a_dati_2_Label->height());
    ui->b_dati_2_Label->setText(getString(lang, d.kind2));
    ui->eseguiTaraturaRiscaldamentoLabel->setText(getString(lang, d.startCaption));
}

void schermataDiLavoro::drawDataSet()
{
    // dataSet is used as an index into kDataSetLabels, so an out-of-range value must not get past
    // this point.
    if (dataSet < 0 || dataSet >= numDataSets)
        return;
    // Captions and widths are set before resizeFontLabel, because the fit depends on both.
    // Clearing the flag keeps this work to the refreshes that need it; the values below are
    // written each time.
    if (relabelFlag) {
        applyDataSetLabels();
        resizeFontLabel();
        relabelFlag = 0;
    }

    QString first;
    QString second;
    // Only the partial and total counters can be reset. For the hours the reset label and frames
    // are hidden, and the frames are disabled too.
    const bool counters = dataSet != dataSetHours;
    switch (dataSet) {
    case dataSetPartial:
        first = pc::formatVolume(*this, *this, pageTsData.chemPart, pc::noDataWork);
        second = pc::formatDistance(*this, *this, pageTsData.distPart, pc::noDataWork);
        break;
    case dataSetTotal:
        first = pc::formatVolume(*this, *this, pageTsData.chemTotal, pc::noDataWork);
        second = pc::formatDistance(*this, *this, pageTsData.discTotal, pc::noDataWork);
        break;
    default:
        first = formatHours(pageTsData.recyclHours);
        second = formatHours(pageTsData.totalHours);
        break;
    }
    pc::setTextAndFit(*this, ui->dati1ValueLabel, first, pc::fitNarrow, fontBold18);
    pc::setTextAndFit(*this, ui->dati2ValueLabel, second, pc::fitNarrow, fontBold18);

    ui->azzeraDatiLabel->setVisible(counters);
    for (QPushButton *frame : {ui->azzeraDati1Button, ui->azzeraDati2Button}) {
        frame->setVisible(counters);
        frame->setEnabled(counters);
    }
}

void schermataDiLavoro::slotShowPage()
{
    // Static, so the blink phase carries over between refreshes; the additive icon, the reserve
    // lamp, the edited item and the armed reset share it and blink together.
    static bool blinkFlag = false;
    if (!isVisible())
        return;
    // The flag stays set here on purpose: drawDataSet, later in the same refresh, reads it again
    // for the captions of the lower block and then clears it.
    if (relabelFlag) {
        pc::drawFontsAndTexts(this);
    }
    pc::beginRefresh(this, blinkFlag);
    const QString &lang = languageSelected;
    const int u = pc::unitIndex(*this);

    // Drum and additive.
    const bool drumOn = pageTsData.mixState == 1;
    pageConvention::applyStyle(ui->tamburoPushButton, drumOn ? styleTamburoIconOn : styleTamburoIconOff);
    pageConvention::applyStyle(ui->tamburoLabel, drumOn ? styleTamburoLabelOn : styleTamburoLabelOff);
    pageConvention::applyStyle(ui->posterioreLabel, drumOn ? styleTamburoLabelOn : styleTamburoLabelOff);
    // State 2 is lit steadily and state 1 follows the blink phase; other states, no data among
    // them, leave the icon and its label dark.
    const bool additiveOn = pageTsData.sprayState == 2 || (pageTsData.sprayState == 1 && blinkFlag);
    pageConvention::applyStyle(ui->sprayPushButton, additiveOn ? styleAdditivoIconOn : styleAdditivoIconOff);
    pageConvention::applyStyle(ui->additivoLabel, additiveOn ? styleAdditivoLabelOn : styleAdditivoLabelOff);

    // Item 1: the start is offered with both functions off.
    pc::setTextAndFit(*this, ui->eseguiTaraturaRiscaldamentoValueLabel,
                      pageTsData.mixState == 0 && pageTsData.sprayState == 0 ? getString(lang, idInizia)
                                                                             : QString(pc::noDataWork),
                      pc::fitNarrow, fontBold18);

    // Desired and actual flow rate.
    const QString desired = selection == selectionPortata && editFlag == 1
                                ? pc::formatHundredths(editValue[u], displayDecimals[u])
                                : pc::formatFlowRate(*this, *this, pageTsData.portataDesiderata, pc::noDataWork);
    // editValue is already in the shown unit and is formatted as it stands, while the stored SI
    // value goes through formatFlowRate.
    pc::setTextAndFit(*this, ui->portataDesiderataValueLabel, desired, pc::fitNarrow, fontBold18);
    pc::setTextAndFit(*this, ui->portataEffettivaValueLabel,
                      pc::formatFlowRate(*this, *this, pageTsData.actualRatio, pc::noDataWork), pc::fitNarrow,
                      fontBold18);

    // Fault summary.
    const bool faults = usedErrorIsPresent(pageTsData);
    pc::setTextAndFit(*this, ui->erroriValueLabel, faults ? getString(lang, idVedi) : QString(pc::noDataWork),
                      pc::fitNarrow, fontBold18);
    pc::setTextAndFit(*this, ui->erroriLabel, getString(lang, faults ? idErroriPresenti : idNessunErrore),
                      pc::fitNarrow, fontBold18);

    // Speed lamps: all hidden while the first lamp has no data; each shown
    // while its state is not off.
    QLabel *const leds[numSpeedLed] = {ui->led1Label, ui->led2Label, ui->led3Label, ui->led4Label,
                                       ui->led5Label, ui->led6Label, ui->led7Label, ui->led8Label};
    const bool ledsKnown = pageTsData.speedLed[0] >= 0;
    for (int i = 0; i < numSpeedLed; ++i)
        leds[i]->setVisible(ledsKnown && pageTsData.speedLed[i] != 0);

    // Reserve lamp, blinking while the low-level alarm is on.
    if (pageTsData.lowLAlarm == 1 && blinkFlag) {
        pageConvention::applyStyle(ui->riservaLabel, QString(kReserveLampBase) + kReserveLampImage);
        ui->riservaLabel->setVisible(true);
    } else {
        ui->riservaLabel->setVisible(false);
        pageConvention::applyStyle(ui->riservaLabel, kReserveLampBase);
    }

    // Highlights; the item being edited blinks.
    pageConvention::applyStyle(ui->eseguiTaraturaRiscaldamentoButton, pc::highlightStyle(*this, selection == selectionStart));
    pageConvention::applyStyle(ui->portataDesiderataButton, 
        pc::highlightStyle(*this, selection == selectionPortata, editFlag == 1, blinkFlag));
    pageConvention::applyStyle(ui->erroriButton, pc::highlightStyle(*this, selection == selectionErrori));

    drawDataSet();

    // Reset frames; armed, they blink.
    const QString resetStyle =
        dataSet == dataSetHours
            ? styleButtonUnselected
            : pc::highlightStyle(*this, selection == selectionReset, resetArmedFlag == 1, blinkFlag);
    // The reset is one item for both counters of the set, so the two frames take the same style
    // and blink together.
    pageConvention::applyStyle(ui->azzeraDati1Button, resetStyle);
    pageConvention::applyStyle(ui->azzeraDati2Button, resetStyle);
}
