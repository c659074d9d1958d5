// The language page: six buttons, one per language, each with a marker
// that is red for the stored language.
//
// Up and Down (or encoder steps) move a highlight through the languages,
// Return stores the highlighted one; a touch stores its language at once.
// Once stored, the page hides itself and emits signalExitPage(), on which
// MainWindow shows the unit page. There is no way out without a choice.
#ifndef SELEZIONELINGUA_H
#define SELEZIONELINGUA_H

#include "common.h"
#include "language.h"
#include "unit.h"

#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QPushButton;
class Ui_selezioneLingua;

class selezioneLingua : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    explicit selezioneLingua(QWidget *parent);
    ~selezioneLingua() override;

    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    // Linux key codes of the encoder: 103 a step up, 108 a step down.
    void sendEncoderEvent(int code);

    // Code of the highlighted language, not yet stored; empty for none.
    QString pushButtonSelected;
    Ui_selezioneLingua *ui;

signals:
    void signalExitPage();

public slots:
    void showLanguageSelected();
    void showPushButtonSelected();
    void slotItalianoPushButton();
    void slotEnglishPushButton();
    void slotDeutschPushButton();
    void slotFrancaisPushButton();
    void slotSpanishPushButton();
    void slotPortuguesPushButton();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Buttons and markers in cycle order.
    QPushButton *languageButtons[numLanguages];
    QLabel *languageMarkers[numLanguages];

    void moveForward();
    void moveBackward();
    void storeAndLeave(QString code);
};

#endif  // SELEZIONELINGUA_H
