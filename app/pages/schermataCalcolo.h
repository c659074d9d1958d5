// The flow-rate calculator page.
//
// The operator enters an additive percentage (0.0 to 10.0 % in steps of
// 0.1 %) and the page shows the desired flow rate that goes with it for
// each of four working depths, computed with the coefficient set of the
// selected unit system. F2 opens the nozzle table page; the return buttons
// go back to the work screen or, when the calculator was opened from the
// calibration side, to the calibration result page.
//
// MainWindow calls setFromPage (0 from the work screen, 1 from the
// calibration side) before showFullScreenCustom, and connects:
//   signalGoToWorkPage(), signalExitPage()  -> the work screen
//   signalGoToCalibrationPage()             -> the calibration result page
//   signalShowTabellaPage()                 -> the nozzle table page, opened
//                                              from the calibration side
#ifndef SCHERMATACALCOLO_H
#define SCHERMATACALCOLO_H

#include "calibrationTabs.h"
#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QList>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QTimer;
class Ui_schermataCalcolo;

class schermataCalcolo : public QWidget,
                         public languageClass,
                         public unitClass,
                         public commonClass,
                         public calibrationTabClass
{
    Q_OBJECT

public:
    // Items that can be highlighted (selection).
    enum { selectionNone = 0, selectionAdditivo = 1, selectionTaratura = 2, selectionLavoro = 3 };
    // Largest additive percentage, tenths of a percent.
    enum { maxAdditivoValue = 100 };

    explicit schermataCalcolo(QWidget *parent);
    ~schermataCalcolo() override;

    // 0 opened from the work screen, 1 opened from the calibration side.
    void setFromPage(int from);
    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *e);
    void sendEncoderEvent(int encoderEvent);

    // Computes the four results of the entered percentage (when there is
    // one) and shows the result block.
    void showCalcolo();
    // Hides the result block and drops the entered percentage.
    void hideCalcolo();
    void setTextLabel();
    void setDefaultFontLabel();
    void resizeFontLabel();

    tsData pageTsData;
    Ui_schermataCalcolo *ui;
    QTimer *refreshTimer;
    int selection;
    int editFlag;
    int additivoValue;  // tenths of a percent; noDataValue while none is entered
    int calcResult[calibrationTabClass::numDepths];  // SI hundredths of l/m, depths 3, 5, 7, 10 cm
    int fromPage;
    QTimer *selectionTimer;

signals:
    void signalGoToWorkPage();
    void signalGoToCalibrationPage();
    void signalShowTabellaPage();
    void signalExitPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotShowPage();
    void slotHideSelectionTimeout();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void redraw();
    // The twelve labels of the four result rows.
    QList<QLabel *> resultRowLabels() const;
};

#endif  // SCHERMATACALCOLO_H
