// The notice before warm-up: a title, the warm-up note in the operator's
// language and a start button. The operator scrolls the note to its end (Up
// until the button lights) and confirms with Return within 5 s, or touches
// the start button; signalInizioRiscaldamento() then asks MainWindow to
// start the sequence. Escape leaves with signalExitPage().
//
// Its twin is avvisoInizioTaratura; the two differ only in the note, the
// signal and the touch slot.
#ifndef AVVISOINIZIORISCALDAMENTO_H
#define AVVISOINIZIORISCALDAMENTO_H

#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QWidget>

class QKeyEvent;
class QTimer;
class Ui_avvisoInizioRiscaldamento;

class avvisoInizioRiscaldamento : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    explicit avvisoInizioRiscaldamento(QWidget *parent);
    ~avvisoInizioRiscaldamento() override;

    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int code);

    Ui_avvisoInizioRiscaldamento *ui;
    // 1 while the start button is highlighted.
    int selection;
    // Single-shot, 5 s: the highlight goes when it expires.
    QTimer *selectionTimer;
    tsData pageTsData;

signals:
    void signalInizioRiscaldamento();
    void signalExitPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotHideSelectionTimeout();
    void slotInizioRiscaldamentoPushButtonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString note();
};

#endif  // AVVISOINIZIORISCALDAMENTO_H
