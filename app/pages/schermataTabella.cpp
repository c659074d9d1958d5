/*
 * Displays one nozzle table at a time, with its range, its rows and a page number, and offers
 * buttons back to the work screen or the calibration page. The table data sits in nozzleTable,
 * filled by readCalibrationTabs; tableIndex picks the table, selection the highlighted button, and
 * fromPage decides whether the calibration button exists for the user. sendKeyEvent changes these
 * values or hides the page and emits a signal, while slotShowPage rebuilds the whole display from
 * them at each refresh. setFromPage has to be called before showing, because the keys and the
 * drawing both depend on it.
 */
#include "schermataTabella.h"

#include "pageconvention.h"
#include "ui_schermataTabella.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace pc = pageConvention;

namespace {

// Text ids of the page.
enum {
    textRitornaLavoro = 33,
    textRitornaTaratura = 41,
    textVerificaTabella = 44,
    textTabella = 45,
    textValoreTaratura = 46,
    textColonnaPortata = 47,
    textColonnaDiametro = 48,
    textUgello = 49,
    textPagina = 50,
    textDi = 51,
};

// What the title shows between "table" and the range name, per table.
const char *const kTableLetter[calibrationTabClass::numNozzleTables] = {" A | ", " B | ", " C | "};

}  // namespace

// The language file is read before the button texts are fetched, and setupUi runs before any
// widget is touched. fromPage starts at 0, so without a call of setFromPage the page behaves as if
// opened from the work screen.
schermataTabella::schermataTabella(QWidget *parent)
    : QWidget(parent),
      pageTsData(),
      ui(new Ui_schermataTabella),
      refreshTimer(nullptr),
      selection(selectionNone),
      tableIndex(0),
      fromPage(0),
      selectionTimer(nullptr)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    readLanguageFile();
    readUnitSelected();
    readCalibrationTabs();

    // The return buttons' texts are set here only.
    const struct {
        QPushButton *button;
        int text;
    } buttons[] = {{ui->ritorna_a_Taratura_PushButton, textRitornaTaratura},
                   {ui->ritorna_a_Lavoro_PushButton, textRitornaLavoro}};
    // Each text is fitted once, with the font set just before it. setTextLabel leaves these
    // buttons out, so they keep the language that was selected at construction.
    for (const auto &b : buttons) {
        b.button->setAutoFillBackground(false);
        b.button->setCheckable(false);
        b.button->setStyleSheet(styleBackButtonUnselected);
        b.button->setFont(fontBold15);
        pc::setTextAndFit(*this, b.button, getString(languageSelected, b.text), pc::fitNarrow, fontBold15);
    }

    pc::drawFontsAndTexts(this);

    refreshTimer = pc::createRefreshTimer(this, &schermataTabella::slotShowPage);
    selectionTimer = pc::createSelectionTimer(this, &schermataTabella::slotHideSelectionTimeout);
}

schermataTabella::~schermataTabella() { delete ui; }

// The value holds until the next call, as neither showing nor hiding resets it. The code tests it
// against 0, so any other value counts as the calibration side.
void schermataTabella::setFromPage(int from) { fromPage = from; }

void schermataTabella::showFullScreenCustom()
{
    // Each showing starts at table A with nothing highlighted, whatever was on screen before.
    selection = selectionNone;
    tableIndex = 0;

    pc::relabelPage(this);

    // The table files may have changed since the last showing.
    readCalibrationTabs();

    pc::showPageAndRefresh(this, refreshTimer, &schermataTabella::slotShowPage);
}

void schermataTabella::hideCustom() { pc::hidePage(this, refreshTimer); }

void schermataTabella::redraw() { pc::redrawNow(this, refreshTimer, &schermataTabella::slotShowPage); }

void schermataTabella::sendKeyEvent(QKeyEvent *e)
{
    if (e == nullptr || !isVisible())
        return;

    const int key = e->key();
    if (key == Qt::Key_Return) {
        // The page hides itself before it signals, so a directly connected slot finds it already
        // invisible. With nothing highlighted Return has no effect.
        if (selection == selectionTaratura) {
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
    // F1 and F4 page through the tables; the next refresh shows the change.
    if (key == Qt::Key_F1) {
        // With three tables the index runs 0, 1, 2, 0: from 2 the next value 3 exceeds 2 and
        // becomes 0.
        tableIndex = tableIndex + 1 > numNozzleTables - 1 ? 0 : tableIndex + 1;
        return;
    }
    if (key == Qt::Key_F4) {
        // The same ring backward: 2, 1, 0, 2. Testing before subtracting keeps the index from
        // becoming negative, which would reach outside the tables.
        tableIndex = tableIndex > 0 ? tableIndex - 1 : numNozzleTables - 1;
        return;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Home || key == Qt::Key_F2 || key == Qt::Key_F3 ||
        (key >= Qt::Key_F5 && key <= Qt::Key_F8))
        return;

    // From the calibration side the highlight goes from none to calibration (1), then to work (2),
    // then back to calibration, since 3 exceeds the last button. The keys do not return it to
    // none; the selection timeout does.
    if (key == Qt::Key_Up) {
        pc::restartSelectionTimer(selectionTimer);
        // Opened from the work screen only the return to work is shown.
        if (fromPage == 0)
            selection = selectionLavoro;
        else if (++selection > selectionLavoro)
            selection = selectionTaratura;
        redraw();
        return;
    }
    // Swaps the two buttons. From the calibration side with nothing highlighted the selection
    // stays as it is, so there it takes Up to start the highlight.
    if (key == Qt::Key_Down) {
        pc::restartSelectionTimer(selectionTimer);
        if (fromPage == 0)
            selection = selectionLavoro;
        else if (selection == selectionTaratura)
            selection = selectionLavoro;
        else if (selection == selectionLavoro)
            selection = selectionTaratura;
        redraw();
        return;
    }
    redraw();
}

void schermataTabella::sendEncoderEvent(int encoderEvent) { Q_UNUSED(encoderEvent); }

// Writes just the page title and the two column headings. The table title, the rows and the page
// number depend on tableIndex and are written by slotShowPage. The headings carry the unit, so
// this has to run again after a change of unit or language.
void schermataTabella::setTextLabel()
{
    for (QLabel *label : {ui->verificaTramiteTabellaTitleLabel, ui->titoloTabellaLabel, ui->tabellaColonnaPortataLabel,
                          ui->tabellaColonnaDiametroLabel, ui->riga1_PortataLabel, ui->riga2_PortataLabel,
                          ui->riga3_PortataLabel, ui->riga4_PortataLabel, ui->riga1_DiametroLabel,
                          ui->riga2_DiametroLabel, ui->riga3_DiametroLabel, ui->riga4_DiametroLabel, ui->paginaLabel})
        label->setAutoFillBackground(false);

    ui->verificaTramiteTabellaTitleLabel->setText(getString(languageSelected, textVerificaTabella));
    ui->tabellaColonnaPortataLabel->setText(getString(languageSelected, textColonnaPortata) + " " +
                                            getStringUnitSystemSelected(unitClass::labelRate));
    ui->tabellaColonnaDiametroLabel->setText(getString(languageSelected, textColonnaDiametro) + " " +
                                             getStringUnitSystemSelected(unitClass::labelNozzle));
}

// Sets the nominal font of each label. resizeFontLabel passes the same font for the same label, so
// a change of size or weight belongs in both methods, and for the rows and page number in
// slotShowPage too.
void schermataTabella::setDefaultFontLabel()
{
    setFonts();
    ui->verificaTramiteTabellaTitleLabel->setFont(font12);
    for (QLabel *label : {ui->titoloTabellaLabel, ui->tabellaColonnaPortataLabel, ui->tabellaColonnaDiametroLabel,
                          ui->riga1_PortataLabel, ui->riga2_PortataLabel, ui->riga3_PortataLabel,
                          ui->riga4_PortataLabel, ui->riga1_DiametroLabel, ui->riga2_DiametroLabel,
                          ui->riga3_DiametroLabel, ui->riga4_DiametroLabel})
        label->setFont(fontBold18);
    ui->paginaLabel->setFont(fontBold25);
}

void schermataTabella::resizeFontLabel()
{
    // Each label with the text it holds now.
    pc::fitText(*this, ui->verificaTramiteTabellaTitleLabel, pc::fitWide, font12);
    for (QLabel *label : {ui->titoloTabellaLabel, ui->tabellaColonnaPortataLabel, ui->tabellaColonnaDiametroLabel,
                          ui->riga1_PortataLabel, ui->riga2_PortataLabel, ui->riga3_PortataLabel,
                          ui->riga4_PortataLabel, ui->riga1_DiametroLabel, ui->riga2_DiametroLabel,
                          ui->riga3_DiametroLabel, ui->riga4_DiametroLabel})
        pc::fitText(*this, label, pc::fitWide, fontBold18);
    pc::fitText(*this, ui->paginaLabel, pc::fitWide, fontBold25);
}

// The table holds SI values. The unit index chosen here selects the target unit, the rounding step
// and the number of decimals together, so the three always match.
QString schermataTabella::formatRate(int value)
{
    const int u = pc::unitIndex(*this);
    const int shown = getConversionPortata(value, unitClass::unitSI, static_cast<unsigned>(u),
                                           static_cast<unsigned>(stepPortata[u]));
    return pc::formatHundredthsSingle(shown, displayDecimals[u]);
}

// Works like formatRate, but without rounding to a step.
QString schermataTabella::formatDiameter(int value)
{
    const int u = pc::unitIndex(*this);
    return pc::formatHundredthsSingle(getConversionDistanzaMm(value, unitClass::unitSI, static_cast<unsigned>(u)),
                                      displayDecimals[u]);
}

void schermataTabella::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

void schermataTabella::slotShowPage()
{
    static bool blinkFlag = false;  // nothing on this page blinks
    // Ends the refresh here when beginRefresh returns false, before any label is touched.
    if (!pc::beginRefresh(this, blinkFlag))
        return;
    setTextLabel();

    ui->ritorna_a_Lavoro_PushButton->setVisible(true);
    // Goes together with the key handling, which with fromPage 0 can highlight the work button
    // alone; the hidden button is therefore not reachable by Return.
    ui->ritorna_a_Taratura_PushButton->setVisible(fromPage != 0);
    pageConvention::applyStyle(ui->ritorna_a_Taratura_PushButton, pc::backButtonStyle(*this, selection == selectionTaratura));
    pageConvention::applyStyle(ui->ritorna_a_Lavoro_PushButton, pc::backButtonStyle(*this, selection == selectionLavoro));

    // tableIndex is a public field, so it is checked before it is used as an index. Out of range,
    // the page shows an empty table with zero values and no letter.
    const bool known = tableIndex >= 0 && tableIndex < numNozzleTables;
    static const tsNozzleTable noTable = {};
    const tsNozzleTable &table = known ? nozzleTable[tableIndex] : noTable;

    // The title is text, letter, text and range in a row; for index 1 the letter part is " B | ".
    // Both bounds pass through formatRate and so appear in the display unit.
    ui->titoloTabellaLabel->setText(getString(languageSelected, textTabella) +
                                    (known ? kTableLetter[tableIndex] : "") +
                                    getString(languageSelected, textValoreTaratura) + " " +
                                    formatRate(table.rangeMin) + " - " + formatRate(table.rangeMax));

    // One label per table row, in row order. The loops below run to numNozzleRows, so these two
    // arrays must have at least that many entries.
    QLabel *const rates[] = {ui->riga1_PortataLabel, ui->riga2_PortataLabel, ui->riga3_PortataLabel,
                             ui->riga4_PortataLabel};
    QLabel *const diameters[] = {ui->riga1_DiametroLabel, ui->riga2_DiametroLabel, ui->riga3_DiametroLabel,
                                 ui->riga4_DiametroLabel};
    const QString nozzle = getString(languageSelected, textUgello);
    for (int k = 0; k < numNozzleRows; ++k) {
        const tsNozzleRow &row = table.row[k];
        rates[k]->setText(formatRate(row.portataMin) + " - " + formatRate(row.portataMax));
        diameters[k]->setText(nozzle + " " + formatDiameter(row.diametro));
    }

    // The index counts from 0 and the display from 1: index 1 appears as page 2 of 3.
    ui->paginaLabel->setText(getString(languageSelected, textPagina) + " " + QString::number(tableIndex + 1) + " " +
                             getString(languageSelected, textDi) + " " + QString::number(numNozzleTables));

    // Fitting comes after the texts are written, because the length of the ranges changes with the
    // table and the unit.
    for (int k = 0; k < numNozzleRows; ++k) {
        pc::fitText(*this, rates[k], pc::fitWide, fontBold18);
        pc::fitText(*this, diameters[k], pc::fitWide, fontBold18);
    }
    pc::fitText(*this, ui->paginaLabel, pc::fitWide, fontBold25);
}

// Takes effect on screen with the next refresh; tableIndex is kept, so the same table stays in
// view.
void schermataTabella::slotHideSelectionTimeout() { selection = selectionNone; }

void schermataTabella::keyPressEvent(QKeyEvent *event) { pc::acceptPageKey(this, event); }
