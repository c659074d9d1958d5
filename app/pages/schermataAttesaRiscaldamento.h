// The warm-up progress page: a title and a bar drawn from sprayWarmComp, the
// warm-up progress in percent.
//
// MainWindow opens it when the warm-up start notice has been confirmed and
// ends it from its completion poll; the page never ends itself. Escape
// leaves early with signalExitPage(). Every slotSetData redraws the bar at
// once, whether the page is visible or not. Its twin is
// schermataAttesaTaratura.
#ifndef SCHERMATAATTESARISCALDAMENTO_H
#define SCHERMATAATTESARISCALDAMENTO_H

#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QWidget>

class QKeyEvent;
class Ui_schermataAttesaRiscaldamento;

class schermataAttesaRiscaldamento : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    explicit schermataAttesaRiscaldamento(QWidget *parent);
    ~schermataAttesaRiscaldamento() override;

    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int code);

    Ui_schermataAttesaRiscaldamento *ui;
    tsData pageTsData;

signals:
    void signalExitPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif  // SCHERMATAATTESARISCALDAMENTO_H
