// The unit page: two buttons, SI and US, each with a marker that is red
// for the stored unit system.
//
// Up and Down (or encoder steps) toggle a highlight between the two,
// Return stores the highlighted one; a touch stores its system when it is
// released on the button. Once stored, the page hides itself and emits
// signalExitPage(), on which MainWindow leaves the setup (the work page,
// or the notice page while the notice has not been accepted).
#ifndef SELEZIONEUNITADIMISURA_H
#define SELEZIONEUNITADIMISURA_H

#include "common.h"
#include "language.h"
#include "unit.h"

#include <QString>
#include <QWidget>

class QKeyEvent;
class Ui_selezioneUnitaDiMisura;

class selezioneUnitaDiMisura : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    explicit selezioneUnitaDiMisura(QWidget *parent);
    ~selezioneUnitaDiMisura() override;

    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    // Linux key codes of the encoder: 103 and 108 both toggle.
    void sendEncoderEvent(int code);

    // "SI" or "US" while highlighted, not yet stored; empty for none.
    QString pushButtonSelected;
    Ui_selezioneUnitaDiMisura *ui;

signals:
    void signalExitPage();

public slots:
    void showUnitSystemSelected();
    void showPushButtonSelected();
    void slotSIPushButton();
    void slotUSPushButton();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggle();
    void storeAndLeave(QString system);
};

#endif  // SELEZIONEUNITADIMISURA_H
