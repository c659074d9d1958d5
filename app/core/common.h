// Shared look and small shared services of the operator application.
//
// commonClass gives MainWindow and every page (the splash page included)
// the per-unit-system display settings, the style sheets and fonts of the
// pages, a routine that fits a widget's font to its text, the small
// settings and marker files under /opt, and queries on the fault flags of
// the implement state record. Each inheriting object holds its own
// instance.
#ifndef COMMON_H
#define COMMON_H

#include "tsdata.h"

#include <QFont>
#include <QString>

class QWidget;

class commonClass
{
public:
    commonClass();
    ~commonClass();

    // Registers the application font (once per process) and sets family,
    // size and weight of the seven fonts. The forms' family "DIN Pro"
    // resolves to the same face.
    void setFonts();
    // Sets the font size of w so that text fits ratio of its width and its
    // height: 1 when it fits, 0 when it does not fit even at 1 point or the
    // text is empty (then w is left unchanged).
    int resizeObjectFont(QWidget *w, QString text, float ratio, int pointSize);

    // "/opt/fsVer.txt", whole; empty when it cannot be read.
    QString readFsVersion();
    // "/opt/targetRatio.txt": SI hundredths of l/m; 0 when missing or not a number.
    int readPortataDesiderata();
    void writePortataDesiderata(int value);
    // "/opt/discLic.cfg" exists once the notice page has been left.
    bool disclaimerLicenceCheckFlag();
    void setDisclaimerLicenceFlag();
    void resetDisclaimerLicenceFlag();
    // Keeps "/opt/qtVersion.txt" naming the Qt version in use.
    void checkQtVersionFile();
    // Copies the licence texts to /opt where their copies are missing.
    void checkLicensesFiles();

    // Fault queries: the used faults are errors 0 to 15 (set when > 0);
    // the searches probe from start on, cyclically, for an entry equal to 1.
    bool usedErrorIsPresent(tsData data);
    bool errorIsPresent(tsData data);
    int searchFirstUsedError_Enabled(tsData data, int start, int backward, int *found);
    int searchFirstError_Enabled(tsData data, int start, int backward, int *found);

    // Per unit system (index 0 SI, 1 US).
    int displayDecimals[2];
    int stepPortata[2];
    int maxPortataDesiderata[2];

    QString styleButtonUnselected;
    QString styleButtonSelected;
    QString styleBackButtonUnselected;
    QString styleBackButtonSelected;
    QString styleArrowButton;
    QString styleTamburoLabelOn;
    QString styleTamburoLabelOff;
    QString styleTamburoIconOn;
    QString styleTamburoIconOff;
    QString styleAdditivoLabelOn;
    QString styleAdditivoLabelOff;
    QString styleAdditivoIconOn;
    QString styleAdditivoIconOff;

    QFont font12;
    QFont font23;
    QFont font13;
    QFont font33;
    QFont fontBold25;
    QFont fontBold18;
    QFont fontBold15;
};

// The family of the application font ":/font/DINPro-Bold.ttf", registered
// with the font database on the first call; empty when it cannot be loaded
// (registration is then tried again on the next call).
QString applicationFontFamily();

#endif  // COMMON_H
