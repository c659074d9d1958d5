// The unit system in which values are shown, SI or US, and the
// conversions between the two.
//
// The implement state and every setting keep SI fixed-point integers
// (hundredths for most values); pages convert them for display and convert
// entered US values back. Unit codes: 0 SI, 1 US; every other code is
// invalid and converts to 0. Mixin base of MainWindow and of every page
// but the splash page; each holds its own instance.
#ifndef UNIT_H
#define UNIT_H

#include <QString>
#include <QtGlobal>

class QIODevice;

class unitClass
{
public:
    enum { unitSI = 0, unitUS = 1 };
    // Label indexes of getStringUnitSystemSelected.
    enum {
        labelRate = 0,       // l/m, qt/yd
        labelVolume = 1,     // l, qt
        labelHours = 2,      // h
        labelDistance = 3,   // m, yd
        labelShort = 4,      // cm, in
        labelNozzle = 5,     // mm, mil
        labelSpeed = 6,      // m/min, yd/min
        labelFlow = 7,       // l/min, gal/min
    };

    unitClass();
    ~unitClass();

    // Reads "/opt/unit.cfg": "US" is US, anything else (or no file) SI.
    void readUnitSelected();
    // Takes the system from the first line of an opened settings file or
    // other device; readUnitSelected reads the file with it.
    void readUnitSelected(QIODevice &file);
    // Stores a changed system string and writes "/opt/unit.cfg"; the code
    // follows at the next readUnitSelected().
    void writeUnitSelected(QString system);
    QString getStrUnitSystemSelected();
    int getCodeUnitSystemSelected();
    // Unit label of an index 0 to 7 in the system of the system string.
    QString getStringUnitSystemSelected(int index);

    // Litres and US quarts.
    int getConversionVolume(int value, unsigned from, unsigned to) const;
    // Litres per metre and quarts per yard, rounded to a multiple of step
    // (halves upwards, also within one system); negative values give 0.
    int getConversionPortata(int value, unsigned from, unsigned to, unsigned step) const;
    // Metres and yards. Distances from the bus reach 4294967295 and stay
    // 64-bit up to the display.
    qint64 getConversionDistanzaMetri(qint64 value, unsigned from, unsigned to) const;
    // Centimetres and inches.
    int getConversionDistanzaCm(int value, unsigned from, unsigned to) const;
    // Millimetres and mil.
    int getConversionDistanzaMm(int value, unsigned from, unsigned to) const;

    QString strUnitSystemSelected;
    qint32 codeUnitSystemSelected;
};

#endif  // UNIT_H
