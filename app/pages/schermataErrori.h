// The fault list: the active used faults of the implement (the first 16
// fault flags), one at a time.
//
// F1 and F4 page forward and backward through the active faults with
// wrap-around. For the two spray warnings a clear-warning button, confirmed
// by a second Return, asks MainWindow to send the clear request. The return
// button goes back to the work screen; with no active used fault left the
// page leaves by itself.
#ifndef SCHERMATAERRORI_H
#define SCHERMATAERRORI_H

#include "calibrationTabs.h"
#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QWidget>

class QKeyEvent;
class QTimer;
class Ui_schermataErrori;

class schermataErrori : public QWidget,
                        public languageClass,
                        public unitClass,
                        public commonClass,
                        public calibrationTabClass
{
    Q_OBJECT

public:
    // Highlighted button.
    enum { selectionNone = 0, selectionCancella = 1, selectionRitorna = 2 };

    explicit schermataErrori(QWidget *parent);
    ~schermataErrori() override;

    // The page operations MainWindow calls by name.
    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int encoderEvent);

    void setDefaultFontLabel();
    void setTextLabel();
    void resizeFontLabel();

    // Text id of the fault of a used fault flag (0 to 15).
    static int faultTextId(int index);

    tsData pageTsData;
    int errorSelected;
    Ui_schermataErrori *ui;
    QTimer *refreshTimer;
    int selection;
    int clearArmedFlag;
    QTimer *selectionTimer;

signals:
    void signalExitPage();
    void signalGoToWorkPage();
    void signalClearSprayWarn();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotShowPage();
    void slotHideSelectionTimeout();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The clear-warning button belongs to the two spray warnings.
    bool clearOffered() const;
    void stepSelection(bool up);

    // Set on showing: the first refresh fits the fault text it writes.
    bool fitPending;
};

#endif  // SCHERMATAERRORI_H
