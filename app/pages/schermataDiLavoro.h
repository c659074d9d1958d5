// The work screen: the page the operator watches while working and the hub
// from which every other operator page is reached.
//
// It shows, from its copy of the implement state, the drum and additive
// state, the desired and the actual flow rate, one of three data sets
// (partial counters, total counters, hour counters), a fault summary, the
// eight speed lamps and the blinking reserve lamp. The operator edits the
// desired flow rate, resets the partial or total counters, starts the
// calibration or the warm-up, opens the fault list, switches drum and
// additive, and opens the nozzle table, the calculator, the notice page,
// the language page and (Tab held for 3 s) the engineering diagnostic page.
// Every action is a signal to MainWindow; the page never changes the
// implement state or shows another page itself.
#ifndef SCHERMATADILAVORO_H
#define SCHERMATADILAVORO_H

#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QElapsedTimer>
#include <QWidget>

class QKeyEvent;
class QTimer;
class Ui_schermataDiLavoro;

class schermataDiLavoro : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    // Data sets of the lower block.
    enum { dataSetPartial = 0, dataSetTotal = 1, dataSetHours = 2, numDataSets = 3 };
    // Highlighted item.
    enum {
        selectionNone = 0,
        selectionStart = 1,      // calibration or warm-up start
        selectionPortata = 2,    // desired flow rate
        selectionReset = 3,      // counter reset
        selectionErrori = 4,     // fault list
    };
    // Tab held this long opens the engineering page; a press this soon after
    // a release of Tab makes that release a key repeat (see tabPressed()).
    enum { engineeringHoldMs = 3000, tabRepeatGapMs = 200 };

    explicit schermataDiLavoro(QWidget *parent);
    ~schermataDiLavoro() override;

    // The page operations MainWindow calls by name.
    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int encoderEvent);

    void setDefaultFontLabel();
    void setTextLabel();
    void resizeFontLabel();

    int dataSet;
    int relabelFlag;
    tsData pageTsData;
    Ui_schermataDiLavoro *ui;
    QTimer *refreshTimer;
    int selection;
    int editValue[2];  // by unit code, hundredths in the shown unit system
    int resetArmedFlag;
    int editFlag;
    QTimer *selectionTimer;
    QTimer *engineeringTimer;
    // Runs for tabRepeatGapMs after a release of Tab paused the hold.
    QTimer *tabReleaseTimer;
    // Since the press that started the Tab hold.
    QElapsedTimer engineeringHeld;

signals:
    void signalExitPage();
    void signalShowSelezioneLinguaPage();
    void signalInizioTaratura();
    void signalInizioRiscaldamento();
    void signalShowDisclaimerLicensePage(int mode, bool autoAdvance);
    void signalShowCalcoloPage();
    void signalShowTabellaPage();
    void signalShowErroriPage();
    void signalNewPortataDesiderata(qint32 portata);
    void signalPushButtonAdditivoClicked();
    void signalPushButtonTamburoClicked();
    void signalDeletePart();
    void signalDeleteTotal();
    void signalShowEngineeringDiagnosticPage();

public slots:
    void slotRightPuschButtonClicked();
    void slotLeftPuschButtonClicked();
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotShowPage();
    void slotHideSelectionTimeout();
    void slotShowEngineeringDiagnosticPage();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void keyPress(int key);
    void tabPressed();
    void tabReleased();
    void keyReturn();
    void keyUpDown(bool up);
    void changeDataSet(int step);
    void applyDataSetLabels();
    void drawDataSet();
    // The desired flow rate limit in SI hundredths for the shown unit system.
    int portataLimitSi() const;
};

#endif  // SCHERMATADILAVORO_H
