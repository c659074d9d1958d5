/*
 * Fills nozzle tables and calculator sets from semicolon-separated text under /opt and answers
 * lookups from memory. The constructor zeroes everything, the read methods overwrite what they can
 * parse, and getNozzle and getCalc use whatever is stored by then. Decimals from the files are
 * stored times 100, while the calculator factor stays unscaled. A field that fails to parse leaves
 * the stored number alone, so reading again can mix old and new values.
 */
#include "calibrationTabs.h"

#include "optfile.h"

#include <QIODevice>
#include <QLocale>
#include <QStringList>
#include <QTextStream>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Saturating conversion of a double to a 32-bit signed integer.
int32_t saturateInt(double x)
{
    // NaN fails both comparisons below and would reach the cast, whose result would then be
    // undefined.
    if (std::isnan(x))
        return 0;
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(x);
}

// A C-locale decimal with blanks around it; no group separators.
bool toDecimal(const QString &field, double *value)
{
    QLocale c = QLocale::c();
    // Without this option the C locale takes a comma as a group separator and reads "1,234" as
    // 1234.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    *value = c.toDouble(field.trimmed(), &ok);
    return ok;
}

// A nozzle table value: the decimal times 100 in double precision, taken
// to single precision, then rounded to the nearest integer, halves upwards.
bool toNozzleValue(const QString &field, int32_t *value)
{
    double d = 0;
    if (!toDecimal(field, &d))
        return false;
    // The step through single precision absorbs binary error before the rounding: 1.005 * 100.0
    // gives 100.49999999999999, which becomes 100.5f and rounds to 101; in double precision it
    // would round to 100.
    const float f = static_cast<float>(d * 100.0);
    *value = saturateInt(std::floor(static_cast<double>(f) + 0.5));
    return true;
}

// Splits at ";" after the quote pairs are gone; empty fields are dropped.
QStringList splitFields(QString line)
{
    // With the outer quotes already stripped, a"";""b becomes a;b and splits into two clean
    // fields.
    line.remove(QStringLiteral("\"\""));
    return line.split(';', Qt::SkipEmptyParts);
}

void readNozzleLines(QTextStream &in, tsNozzleTable &table)
{
    int lineNo = 0;
    while (!in.atEnd()) {
        QString line = in.readLine();
        // One range line and four rows are stored, which also keeps the index lineNo - 1 within
        // row[4]. Further lines are read and dropped.
        if (lineNo >= 5)
            continue;
        // The first and the last character of every line go, whatever they are.
        line = line.size() >= 2 ? line.mid(1, line.size() - 2) : QString();
        const QStringList fields = splitFields(line);

        int32_t *targets[3] = {nullptr, nullptr, nullptr};
        int wanted = 0;
        if (lineNo == 0) {
            wanted = 2;
            targets[0] = &table.rangeMin;
            targets[1] = &table.rangeMax;
        } else {
            wanted = 3;
            tsNozzleRow &row = table.row[lineNo - 1];
            targets[0] = &row.portataMin;
            targets[1] = &row.portataMax;
            targets[2] = &row.diametro;
        }
        // A wrong field count uses up its position: if the second line has two fields, row[0]
        // keeps its old values and the third line goes to row[1].
        if (fields.size() != wanted) {
            ++lineNo;
            continue;
        }
        bool failed = false;
        for (int k = 0; k < wanted && !failed; ++k) {
            int32_t v = 0;
            if (toNozzleValue(fields.at(k), &v))
                *targets[k] = v;
            else
                failed = true;
        }
        // A line with a field that is not a number keeps what it stored and
        // does not count: the next line takes its place.
        if (!failed)
            ++lineNo;
    }
}

void readCalcLines(QTextStream &in, tsCalcSet &set)
{
    int lineNo = 0;
    while (!in.atEnd()) {
        QString line = in.readLine();
        if (line.startsWith('"'))
            line.remove(0, 1);
        if (line.endsWith('"'))
            line.chop(1);
        const QStringList fields = splitFields(line);
        // Blank lines are not counted here, unlike in the nozzle tables, where they take up a
        // position.
        if (fields.isEmpty())
            continue;
        if (lineNo == 0) {
            bool ok = false;
            const qlonglong factor = fields.at(0).trimmed().toLongLong(&ok, 10);
            if (!ok)
                continue;
            if (factor < 0)
                set.factor = 0;
            else if (factor > static_cast<qlonglong>(std::numeric_limits<uint32_t>::max()))
                set.factor = std::numeric_limits<uint32_t>::max();
            else
                set.factor = static_cast<uint32_t>(factor);
        } else if (lineNo <= 4) {
            const int depth = lineNo - 1;
            // The label is replaced before the coefficient is checked. A line abc;10 leaves the
            // label "10" beside the old coefficient, and since lineNo does not advance, the next
            // line with fields fills the same depth.
            set.labelProfondita[depth] = QString("");
            if (fields.size() == 2)
                set.labelProfondita[depth] = fields.at(1);
            double coef = 0;
            if (!toDecimal(fields.at(0), &coef))
                continue;
            set.coef[depth] = coef * 100.0;
        }
        ++lineNo;
    }
}

// Truncation toward zero, saturated.
int truncateSaturated(float x) { return saturateInt(std::trunc(static_cast<double>(x))); }

}  // namespace

calibrationTabClass::calibrationTabClass()
{
    // A table left at zero still matches range 0 and flow 0, for which getNozzle returns diameter
    // 0, not -1.
    for (auto &table : nozzleTable) {
        table.rangeMin = 0;
        table.rangeMax = 0;
        for (auto &row : table.row)
            row = tsNozzleRow{0, 0, 0};
    }
    for (auto &set : calcSet) {
        set.factor = 0;
        for (int k = 0; k < numDepths; ++k) {
            set.coef[k] = 0.0;
            set.labelProfondita[k] = QString("");
        }
    }
}

calibrationTabClass::~calibrationTabClass() = default;

void calibrationTabClass::readCalibrationTabs()
{
    for (int n = 1; n <= numNozzleTables; ++n) {
        const std::unique_ptr<QIODevice> file =
            optfile::openForReading(QString("/opt/") + QString::number(n) + QString(".csv"));
        if (!file)
            continue;
        readNozzleTable(*file, nozzleTable[n - 1]);
        file->close();
    }
}

void calibrationTabClass::readCalcFile()
{
    static const char *const paths[numCalcSets] = {"/opt/calc_si.csv", "/opt/calc_us.csv"};
    for (int set = 0; set < numCalcSets; ++set) {
        const std::unique_ptr<QIODevice> file = optfile::openForReading(paths[set]);
        if (!file)
            continue;
        readCalcSet(*file, calcSet[set]);
        file->close();
    }
}

void calibrationTabClass::readNozzleTable(QIODevice &file, tsNozzleTable &table)
{
    QTextStream in(&file);
    optfile::setUtf16(in);
    readNozzleLines(in, table);
}

void calibrationTabClass::readCalcSet(QIODevice &file, tsCalcSet &set)
{
    QTextStream in(&file);
    optfile::setUtf16(in);
    readCalcLines(in, set);
}

// Bounds are inclusive, so a value shared by two rows goes to the earlier one. When a table holds
// the range but none of its rows holds the flow, the search goes on to the later tables.
int calibrationTabClass::getNozzle(int flow, int range)
{
    for (const auto &table : nozzleTable) {
        if (range < table.rangeMin || range > table.rangeMax)
            continue;
        for (const auto &row : table.row) {
            if (flow >= row.portataMin && flow <= row.portataMax)
                return row.diametro;
        }
    }
    return -1;
}

void calibrationTabClass::getCalc(float percent, int set, int *depth1, int *depth2, int *depth3, int *depth4)
{
    if (set != 0 && set != 1)
        return;
    int *outputs[numDepths] = {depth1, depth2, depth3, depth4};
    const float f = static_cast<float>(calcSet[set].factor);
    for (int k = 0; k < numDepths; ++k) {
        // Single precision is used throughout. Factor 200 with a file coefficient of 1.5 (stored
        // as 150) and 2 percent gives 30000, then 60000, then 600.
        float r = f * static_cast<float>(calcSet[set].coef[k]);
        r = r * percent;
        r = r / 100.0f;
        // A null output is skipped, so a caller can ask for some of the depths only.
        if (outputs[k] != nullptr)
            *outputs[k] = truncateSaturated(r);
    }
}
