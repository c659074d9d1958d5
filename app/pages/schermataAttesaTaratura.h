// The calibration progress page: a title and a bar drawn from calStatus, the
// calibration progress in percent.
//
// MainWindow opens it when the calibration start notice has been confirmed
// and ends it from its completion poll; the page never ends itself. Escape
// leaves early with signalExitPage(). Every slotSetData redraws the bar at
// once, whether the page is visible or not. Its twin is
// schermataAttesaRiscaldamento.
#ifndef SCHERMATAATTESATARATURA_H
#define SCHERMATAATTESATARATURA_H

#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QWidget>

class QKeyEvent;
class Ui_schermataAttesaTaratura;

class schermataAttesaTaratura : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    explicit schermataAttesaTaratura(QWidget *parent);
    ~schermataAttesaTaratura() override;

    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int code);

    Ui_schermataAttesaTaratura *ui;
    tsData pageTsData;

signals:
    void signalExitPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif  // SCHERMATAATTESATARATURA_H
