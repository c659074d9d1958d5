// The notice page: first the software and file-system versions with the
// disclaimer note in the operator's language (mode 0), then the licence
// note of the Qt library in use (mode 1).
//
// MainWindow shows it at start-up until the notice has been accepted, and
// from the work screen's F6, where it advances by itself: 10 s of notice,
// 10 s of licence, then it leaves. Leaving, by any route, emits
// signalExitPage(), on which MainWindow shows the work screen and creates
// the acceptance flag file.
#ifndef SCHERMATADISCLAIMERLICENSE_H
#define SCHERMATADISCLAIMERLICENSE_H

#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QWidget>

class QKeyEvent;
class QTimer;
class Ui_schermataDisclaimerLicense;

class schermataDisclaimerLicense : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    // Values of noticeMode.
    enum { modeNotice = 0, modeLicence = 1, modeLeft = 2 };

    explicit schermataDisclaimerLicense(QWidget *parent);
    ~schermataDisclaimerLicense() override;

    // Shows the page in a mode (0 notice, 1 licence); with autoAdvance the
    // page moves on by itself after 10 s without keys.
    void showFullScreenCustom(int mode, bool autoAdvance);
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int code);

    tsData pageTsData;
    Ui_schermataDisclaimerLicense *ui;
    int noticeMode;
    int autoAdvanceFlag;
    // Set once the first Return in mode 0 without auto-advance has been
    // passed over: the Return that confirmed the unit system, or the
    // operator's first one when the page comes first at start-up.
    int returnSeenFlag;
    // Single-shot, 10 s, running only with auto-advance.
    QTimer *selectionTimer;

signals:
    void signalExitPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotHideSelectionTimeout();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Sets the text of avvisoLabel and its height for that text.
    void setNoteText(const QString &text);
    QString noticeText();
    QString licenceText();
    void showLicence();
    void leave();
};

#endif  // SCHERMATADISCLAIMERLICENSE_H
