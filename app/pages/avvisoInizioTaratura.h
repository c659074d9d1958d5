// The notice before calibration: a title, the calibration note in the
// operator's language and a start button. The operator scrolls the note to
// its end (Up until the button lights) and confirms with Return within 5 s,
// or touches the start button; signalInizioTaratura() then asks MainWindow
// to start the sequence. Escape leaves with signalExitPage().
//
// Its twin is avvisoInizioRiscaldamento; the two differ only in the note,
// the signal and the touch slot.
#ifndef AVVISOINIZIOTARATURA_H
#define AVVISOINIZIOTARATURA_H

#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QWidget>

class QKeyEvent;
class QTimer;
class Ui_avvisoInizioTaratura;

class avvisoInizioTaratura : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    explicit avvisoInizioTaratura(QWidget *parent);
    ~avvisoInizioTaratura() override;

    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int code);

    Ui_avvisoInizioTaratura *ui;
    // 1 while the start button is highlighted.
    int selection;
    // Single-shot, 5 s: the highlight goes when it expires.
    QTimer *selectionTimer;
    tsData pageTsData;

signals:
    void signalInizioTaratura();
    void signalExitPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotHideSelectionTimeout();
    void slotInizioTaraturaPushButtonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString note();
};

#endif  // AVVISOINIZIOTARATURA_H
