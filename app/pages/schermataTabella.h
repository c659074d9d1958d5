// The nozzle table page.
//
// Shows the three nozzle tables A, B and C one at a time: a title with the
// table's letter and selection range, and four rows, each a flow-rate range
// and the nozzle diameter that serves it. F1 and F4 page through the
// tables. The tables are read again from their files at every showing.
//
// MainWindow calls setFromPage (0 from the work screen, 1 from the
// calibration side) before showFullScreenCustom, and connects:
//   signalGoToWorkPage(), signalExitPage()  -> the work screen
//   signalGoToCalibrationPage()             -> the calibration result page
#ifndef SCHERMATATABELLA_H
#define SCHERMATATABELLA_H

#include "calibrationTabs.h"
#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QString>
#include <QWidget>

class QKeyEvent;
class QTimer;
class Ui_schermataTabella;

class schermataTabella : public QWidget,
                         public languageClass,
                         public unitClass,
                         public commonClass,
                         public calibrationTabClass
{
    Q_OBJECT

public:
    // Buttons that can be highlighted (selection).
    enum { selectionNone = 0, selectionTaratura = 1, selectionLavoro = 2 };

    explicit schermataTabella(QWidget *parent);
    ~schermataTabella() override;

    // 0 opened from the work screen, 1 opened from the calibration side.
    void setFromPage(int from);
    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *e);
    void sendEncoderEvent(int encoderEvent);

    void setTextLabel();
    void setDefaultFontLabel();
    void resizeFontLabel();

    tsData pageTsData;
    Ui_schermataTabella *ui;
    QTimer *refreshTimer;
    int selection;
    int tableIndex;  // 0 A, 1 B, 2 C
    int fromPage;
    QTimer *selectionTimer;

signals:
    void signalGoToWorkPage();
    void signalGoToCalibrationPage();
    void signalExitPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotShowPage();
    void slotHideSelectionTimeout();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void redraw();
    // A flow rate or range bound of a table in the display unit, rounded
    // to the flow-rate step.
    QString formatRate(int value);
    // A nozzle diameter: mm in SI, mil in US.
    QString formatDiameter(int value);
};

#endif  // SCHERMATATABELLA_H
