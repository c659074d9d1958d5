/*
 * Draws the engineering diagnostic page, which shows raw output and sensor values beside flow,
 * speed and rate in the selected unit system. slotSetData() only stores the latest state;
 * slotShowPage(), run by the refresh timer, on showing and after some keys, turns that copy into
 * text. The two label lists drive the fonts, fitting and value drawing, so the form has to exist
 * before any of these run. The page changes nothing in the state it shows, and Escape leaves it
 * through signalExitPage().
 */
#include "schermataEngineeringDiagnostic.h"

#include "pageconvention.h"
#include "ui_schermataEngineeringDiagnostic.h"

#include <QKeyEvent>
#include <QTimer>

namespace pc = pageConvention;

namespace {

// Divides the converted volume, which is in quarts, down to the gallons shown in US units.
const float kQuartsPerGallon = 4.0f;

// A raw output or sensor value, as a whole number.
QString formatInteger(qint32 value)
{
    // A negative value means no reading, so -1 gives the no-data text while 0 is still drawn as a
    // number.
    if (value < 0)
        return QString(pc::noDataOther);
    return pc::formatNumber(value, 0);
}

}  // namespace

schermataEngineeringDiagnostic::schermataEngineeringDiagnostic(QWidget *parent)
    : QWidget(parent), pageTsData(), ui(new Ui_schermataEngineeringDiagnostic), refreshTimer(nullptr)
{
    // The labels exist only after setupUi(), and both label lists read them through ui. Language
    // and unit system are read before the texts are first drawn.
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);
    readLanguageFile();
    readUnitSelected();
    pc::drawFontsAndTexts(this);
    refreshTimer = pc::createRefreshTimer(this, &schermataEngineeringDiagnostic::slotShowPage);
}

// Frees only the form object; the labels are child widgets of the page and Qt deletes them with
// it.
schermataEngineeringDiagnostic::~schermataEngineeringDiagnostic() { delete ui; }

// A label left out of this list keeps the form's own font, background and size, since the three
// label methods below work from it.
QList<QLabel *> schermataEngineeringDiagnostic::allLabels() const
{
    return {ui->SV_Mix_TitleLabel,    ui->TitleLabel,          ui->TS_Spray_TitleLabel,   ui->SV_Spray_TitleLabel,
            ui->Flow_Hz_TitleLabel,   ui->Flow_Lpm_TitleLabel, ui->Speed_Hz_TitleLabel,   ui->Speed_Mmin_TitleLabel,
            ui->SV_Mix_ValueLabel,    ui->TS_Spray_ValueLabel, ui->SV_Spray_ValueLabel,   ui->Flow_Hz_ValueLabel,
            ui->Flow_Lpm_ValueLabel,  ui->Speed_Hz_ValueLabel, ui->Speed_Mmin_ValueLabel, ui->Speed_Mmin_UnitLabel,
            ui->Flow_Lpm_UnitLabel,   ui->SV_Mix_UnitLabel,    ui->Speed_Hz_UnitLabel,    ui->Flow_Hz_UnitLabel,
            ui->TS_Spray_UnitLabel,   ui->SV_Spray_UnitLabel,  ui->FlowRate_TitleLabel,   ui->FlowRate_ValueLabel,
            ui->FlowRate_UnitLabel};
}

// In drawing order.
QList<QLabel *> schermataEngineeringDiagnostic::valueLabels() const
{
    // The order must match texts[] in slotShowPage(), which pairs the two by index. The loop there
    // runs to this list's size, so a label added here needs its text there too, or the array is
    // read past its end.
    return {ui->SV_Mix_ValueLabel,  ui->TS_Spray_ValueLabel, ui->SV_Spray_ValueLabel,   ui->Flow_Hz_ValueLabel,
            ui->Flow_Lpm_ValueLabel, ui->Speed_Hz_ValueLabel, ui->Speed_Mmin_ValueLabel, ui->FlowRate_ValueLabel};
}

// ---------------------------------------------------------------- operations

void schermataEngineeringDiagnostic::showFullScreenCustom()
{
    pc::relabelPage(this);
    pc::showPageAndRefresh(this, refreshTimer, &schermataEngineeringDiagnostic::slotShowPage);
}

void schermataEngineeringDiagnostic::hideCustom() { pc::hidePage(this, refreshTimer); }

void schermataEngineeringDiagnostic::sendKeyEvent(QKeyEvent *event)
{
    // Key releases are dropped, as are keys that arrive while the page is hidden.
    if (!isVisible() || event->type() != QEvent::KeyPress)
        return;
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        // Hidden before the signal goes out, so a directly connected slot already finds this page
        // gone.
        setVisible(false);
        emit signalExitPage();
        return;
    }
    // These keys do nothing here. Any other key except Escape redraws at once: F8 is ignored, F9
    // refreshes the values.
    const bool quiet = key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Home || key == Qt::Key_Up ||
                       key == Qt::Key_Down || (key >= Qt::Key_F1 && key <= Qt::Key_F8);
    if (!quiet)
        pc::redrawNow(this, refreshTimer, &schermataEngineeringDiagnostic::slotShowPage);
}

void schermataEngineeringDiagnostic::sendEncoderEvent(int) {}

void schermataEngineeringDiagnostic::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

void schermataEngineeringDiagnostic::slotHideSelectionTimeout() {}

void schermataEngineeringDiagnostic::keyPressEvent(QKeyEvent *event)
{
    pc::acceptPageKey(this, event);
    // Visibility is tested after acceptPageKey(), so an Escape reaching a page that is hidden by
    // then emits nothing.
    if (isVisible() && event->key() == Qt::Key_Escape)
        emit signalExitPage();
}

// ---------------------------------------------------------------- drawing

void schermataEngineeringDiagnostic::setDefaultFontLabel()
{
    setFonts();
    for (QLabel *l : allLabels())
        l->setFont(l == ui->TitleLabel ? fontBold25 : fontBold18);
}

void schermataEngineeringDiagnostic::setTextLabel()
{
    for (QLabel *l : allLabels())
        l->setAutoFillBackground(false);
    ui->Flow_Lpm_UnitLabel->setText(getStringUnitSystemSelected(labelFlow));
    ui->Speed_Mmin_UnitLabel->setText(getStringUnitSystemSelected(labelSpeed));
    ui->FlowRate_UnitLabel->setText(getStringUnitSystemSelected(labelRate));
}

void schermataEngineeringDiagnostic::resizeFontLabel()
{
    for (QLabel *l : allLabels())
        pc::fitText(*this, l, pc::fitWide, l == ui->TitleLabel ? font12 : fontBold18);
}

void schermataEngineeringDiagnostic::slotShowPage()
{
    // Static, so the value outlasts each call and is shared by all instances of the page.
    static bool blinkFlag = false;
    if (!pc::beginRefresh(this, blinkFlag))
        return;
    // The unit texts are set again on each refresh, ahead of the values, so that both follow the
    // same unit system.
    setTextLabel();
    const int u = pc::unitIndex(*this);
    const int dec = displayDecimals[u];
    const QString noData(pc::noDataOther);

    // Flow per time: litres per minute as received; in US gallons per
    // minute, as its unit label says.
    QString flow = noData;
    // Zero is a valid flow; only a negative value leaves the no-data text in place.
    if (pageTsData.flowLpm >= 0) {
        if (u == unitUS) {
            // The conversion keeps the hundredths scale. A result of 1050 is 10.50 quarts, and
            // 1050 / 4 / 100 gives 2.625 gallons; float arithmetic keeps the fraction that integer
            // division would drop.
            const float quarts = static_cast<float>(getConversionVolume(pageTsData.flowLpm, unitSI, unitUS));
            flow = pc::formatNumber(static_cast<double>(quarts / kQuartsPerGallon / 100.0f), dec);
        } else {
            flow = pc::formatHundredthsSingle(pageTsData.flowLpm, dec);
        }
    }
    // The sign is tested on the received value, before conversion, so a no-data marker is never
    // converted and shown as a speed.
    const QString speed =
        pageTsData.speedMmin < 0
            ? noData
            : pc::formatHundredthsSingle(
                  getConversionDistanzaMetri(static_cast<qint64>(pageTsData.speedMmin), unitSI, static_cast<unsigned>(u)),
                  dec);
    const QString rate =
        pageTsData.actualRatio < 0
            ? noData
            : pc::formatHundredthsSingle(
                  getConversionPortata(pageTsData.actualRatio, unitSI, static_cast<unsigned>(u), 1), dec);

    const QString texts[] = {
        formatInteger(pageTsData.svMix),  formatInteger(pageTsData.tsSpray), formatInteger(pageTsData.svSpray),
        formatInteger(pageTsData.flowHz), flow,
        formatInteger(pageTsData.speedHz), speed,
        rate,
    };
    const QList<QLabel *> values = valueLabels();
    for (int i = 0; i < values.size(); ++i)
        pc::setTextAndFit(*this, values[i], texts[i], pc::fitWide, fontBold18);
}
