// Nozzle tables and calculator coefficient sets.
//
// The three nozzle tables (/opt/1.csv, /opt/2.csv, /opt/3.csv) give the
// recommended nozzle after a calibration; the two coefficient sets
// ("/opt/calc_si.csv", "/opt/calc_us.csv", indexed by the unit code) feed
// the desired-flow calculator. Mixin base of the calculator, nozzle table,
// fault list, engineering diagnostic and calibration result pages; each
// holds its own instance and reads the files itself.
#ifndef CALIBRATIONTABS_H
#define CALIBRATIONTABS_H

#include <QString>
#include <cstdint>

class QIODevice;

// One row of a nozzle table; hundredths.
struct tsNozzleRow {
    int32_t portataMin;  // lowest flow rate of the row, SI l/m
    int32_t portataMax;  // highest flow rate of the row, SI l/m
    int32_t diametro;    // nozzle diameter, mm
};

struct tsNozzleTable {
    int32_t rangeMin;  // selection range of the table
    int32_t rangeMax;
    tsNozzleRow row[4];
};

struct tsCalcSet {
    uint32_t factor;             // common multiplier of the set
    double coef[4];              // per working depth: file value times 100
    QString labelProfondita[4];  // per working depth: text before the length unit
};

class calibrationTabClass
{
public:
    enum { numNozzleTables = 3, numNozzleRows = 4, numDepths = 4, numCalcSets = 2 };

    calibrationTabClass();
    ~calibrationTabClass();

    // Reads /opt/1.csv to /opt/3.csv; a file that cannot be opened leaves
    // its table as it was.
    void readCalibrationTabs();
    // Reads "/opt/calc_si.csv" (set 0) and "/opt/calc_us.csv" (set 1).
    void readCalcFile();
    // Read one opened table file or other device into a nozzle table or a
    // calculator set; the two readers above read each file with them.
    static void readNozzleTable(QIODevice &file, tsNozzleTable &table);
    static void readCalcSet(QIODevice &file, tsCalcSet &set);
    // The diameter (hundredths of mm) of the first row, of the first table
    // whose range holds range, whose flow rates hold flow; -1 when none.
    int getNozzle(int flow, int range);
    // The four calculator results of a set (unit code) for an additive
    // percentage, in SI hundredths of l/m; a set other than 0 or 1 leaves
    // the outputs untouched.
    void getCalc(float percent, int set, int *depth1, int *depth2, int *depth3, int *depth4);

    tsNozzleTable nozzleTable[numNozzleTables];
    tsCalcSet calcSet[numCalcSets];
};

#endif  // CALIBRATIONTABS_H
