// The engineering diagnostic page: a read-only service page with the raw
// sensor and valve values of the implement's two engineering diagnostic
// messages and the actual flow rate. Reached by holding Tab on the work
// screen; Escape goes back. Its titles are fixed texts of the form.
#ifndef SCHERMATAENGINEERINGDIAGNOSTIC_H
#define SCHERMATAENGINEERINGDIAGNOSTIC_H

#include "calibrationTabs.h"
#include "common.h"
#include "language.h"
#include "tsdata.h"
#include "unit.h"

#include <QList>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QTimer;
class Ui_schermataEngineeringDiagnostic;

class schermataEngineeringDiagnostic : public QWidget,
                                       public languageClass,
                                       public unitClass,
                                       public commonClass,
                                       public calibrationTabClass
{
    Q_OBJECT

public:
    explicit schermataEngineeringDiagnostic(QWidget *parent);
    ~schermataEngineeringDiagnostic() override;

    // The page operations MainWindow calls by name.
    void showFullScreenCustom();
    void hideCustom();
    void sendKeyEvent(QKeyEvent *event);
    void sendEncoderEvent(int encoderEvent);

    void setDefaultFontLabel();
    void setTextLabel();
    void resizeFontLabel();

    tsData pageTsData;
    Ui_schermataEngineeringDiagnostic *ui;
    QTimer *refreshTimer;

signals:
    void signalExitPage();
    void signalGoToWorkPage();

public slots:
    void slotSetData(const TS_DATA &tsDataLoc);
    void slotShowPage();
    void slotHideSelectionTimeout();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QList<QLabel *> allLabels() const;
    QList<QLabel *> valueLabels() const;
};

#endif  // SCHERMATAENGINEERINGDIAGNOSTIC_H
