// The calibration result page.
//
// Closes a calibration run: shows the value the implement measured, lets
// the operator enter the desired flow rate (1.0 to 8.0 in the display
// unit) and then shows the recommended nozzle from the nozzle tables. Two
// further buttons open the flow-rate calculator and return to the work
// screen.
//
// The page owns calPortataDesiderata of its copy of the implement state:
// slotSetData keeps it across a new record, showing the page clears it to
// noDataValue and only a confirmed entry sets it.
//
// MainWindow connects:
//   signalExitPage()         -> the work screen
//   signalShowCalcoloPage()  -> the calculator, opened from the calibration side
#ifndef SCHERMATATARATURATERMINATA_H
#define SCHERMATATARATURATERMINATA_H

#include "calibrationTabs.h"
#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QWidget>

class QKeyEvent;
class QTimer;
class Ui_schermataTaraturaTerminata;

class schermataTaraturaTerminata : public QWidget,
                                   public languageClass,
                                   public unitClass,
                                   public commonClass,
                                   public calibrationTabClass
{
    Q_OBJECT

public:
    // Buttons that can be highlighted (selection).
    enum { selectionNone = 0, selectionPortata = 1, selectionCalcola = 2, selectionRitorna = 3 };
    // Range of an entered desired flow rate, hundredths of the display unit.
    enum { minPortataEdit = 100, maxPortataEdit = 800 };
    // The selection value of the nozzle lookup: the tables whose range
    // holds 1.20 are searched.
    enum { nozzleTableSelection = 120 };

    explicit schermataTaraturaTerminata(QWidget *parent);
    ~schermataTaraturaTerminata() override;

    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *e);
    void sendEncoderEvent(int encoderEvent);

    // Looks up the recommended nozzle for a flow rate (SI hundredths of
    // l/m) and shows it; the measured value does not take part.
    void showUgelloConsigliato(int measured, int flow);
    void hideUgelloConsigliato();
    void setTextLabel();
    void setDefaultFontLabel();
    void resizeFontLabel();

    tsData pageTsData;
    Ui_schermataTaraturaTerminata *ui;
    QTimer *refreshTimer;
    int selection;
    int editFlag;
    int calPortataEdit;  // hundredths of the display unit
    QTimer *selectionTimer;

signals:
    void signalExitPage();
    void signalShowCalcoloPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotShowPage();
    void slotHideSelectionTimeout();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void redraw();
    // The entry moved one step up (direction 1) or down (-1): the desired
    // flow rate's step of the unit system, 0.1 l/m or 0.1 qt/yd.
    int stepPortataEdit(int value, int direction) const;
};

#endif  // SCHERMATATARATURATERMINATA_H
