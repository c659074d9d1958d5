// Nozzle tables and calculator sets.
#include "calibrationTabs.h"
#include "boardfiles.h"

#include <QStringList>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

using namespace boardfiles;

namespace {

// The tests put files into the board's /opt or fill the public tables directly, then check what
// calibrationTabClass read or computed. Emptying /opt first keeps one test's files from being read
// by the next. No calibrationTabClass is shared between tests, because its tables keep their
// content from one reading to the next.
class Calibration : public ::testing::Test {
protected:
    void SetUp() override { clearOpt(); }
};

// The bytes are the raw content of 1.csv, and expect is the whole resulting table, including the
// rows that must stay zero.
struct NozzleCase {
    const char *name;
    QByteArray bytes;
    tsNozzleTable expect;
};

// Ends the last line with a line feed too. An empty item becomes an empty line: {"a", "", "b"}
// gives "a\n\nb\n".
QByteArray lines(const QStringList &l, bool bom = false) { return utf16le(l.join('\n') + '\n', bom); }

const tsNozzleTable kZero = {0, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};

// Uses EXPECT, not ASSERT, so one bad case reports all its wrong fields. The case name and row
// number tell apart failures that come from the same source line.
void expectTable(const tsNozzleTable &got, const tsNozzleTable &want, const char *name)
{
    EXPECT_EQ(got.rangeMin, want.rangeMin) << name;
    EXPECT_EQ(got.rangeMax, want.rangeMax) << name;
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(got.row[r].portataMin, want.row[r].portataMin) << name << " row " << r;
        EXPECT_EQ(got.row[r].portataMax, want.row[r].portataMax) << name << " row " << r;
        EXPECT_EQ(got.row[r].diametro, want.row[r].diametro) << name << " row " << r;
    }
}

}  // namespace

TEST_F(Calibration, NozzleTableParsing)
{
    // The first line is the range and the next four are the rows. The tables hold hundredths, so
    // "1.1;1.5" becomes 110 and 150, and "2.01;4.00;1.00" becomes 201, 400, 100.
    const QStringList good = {"\"1.1;1.5\"", "\"1.00;2.00;0.80\"", "\"2.01;4.00;1.00\"", "\"4.01;6.00;1.20\"",
                              "\"6.01;8.00;1.50\""};
    const tsNozzleTable goodTable = {110, 150, {{100, 200, 80}, {201, 400, 100}, {401, 600, 120}, {601, 800, 150}}};
    QString crlf = good.join("\r\n") + "\r\n";
    // Two kinds of bad line differ. A wrong number of fields uses up the line's place, so after
    // "1;2;3;4" the values 5;6;7 land in row 1. A field that is no number does not, so after "1;z"
    // the next line is read as the range again. Halves round upwards: 0.125 gives 13, but -0.125
    // gives -12 and -1.005 gives -100.
    const NozzleCase cases[] = {
        {"quoted lines", lines(good), goodTable},
        {"with mark", lines(good, true), goodTable},
        {"big-endian", utf16be(good.join('\n') + '\n'), goodTable},
        {"CR LF", utf16le(crlf), goodTable},
        {"lines from 5 on are ignored", lines(good + QStringList{"\"9;9;9\"", "\"9;9\""}), goodTable},
        // Without quotes the first and last characters go: ".5" is one field.
        {"unquoted range line", lines({"1.5;2", "\"1;2;3\""}), {0, 0, {{100, 200, 300}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"rounding", lines({"\"1.005;0.125\"", "\"-0.125;-1.005;0.004999\""}),
         {101, 13, {{-12, -100, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"blanks around numbers", lines({"\" 1.1 ; 1.5 \""}), {110, 150, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"empty fields dropped", lines({"\";1.1;;1.5;\"", "\"1;;2;;3\""}),
         {110, 150, {{100, 200, 300}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"quote pairs removed", lines({"\"\"\"1.1\"\";1.5\""}), {110, 150, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        // Four fields: the row stays, the line number is used up.
        {"four fields", lines({"\"1;2\"", "\"1;2;3;4\"", "\"5;6;7\""}),
         {100, 200, {{0, 0, 0}, {500, 600, 700}, {0, 0, 0}, {0, 0, 0}}}},
        // A bad second field: the first is stored, the next line takes the same row.
        {"bad field", lines({"\"1;2\"", "\"1;x;3\"", "\"5;6;7\"", "\"8;9;10\""}),
         {100, 200, {{500, 600, 700}, {800, 900, 1000}, {0, 0, 0}, {0, 0, 0}}}},
        {"bad first field", lines({"\"1;2\"", "\"a;b;c\"", "\"5;6;7\""}),
         {100, 200, {{500, 600, 700}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"bad range", lines({"\"1;z\"", "\"3;4\"", "\"5;6;7\""}),
         {300, 400, {{500, 600, 700}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"comma decimal fails", lines({"\"1,5;2\"", "\"1;2\""}), {100, 200, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"empty line counts", lines({"\"1;2\"", "", "\"5;6;7\""}),
         {100, 200, {{0, 0, 0}, {500, 600, 700}, {0, 0, 0}, {0, 0, 0}}}},
        {"saturation", lines({"\"1e30;-1e30\"", "\"1e300;-1e300;5\""}),
         {INT_MAX, INT_MIN, {{INT_MAX, INT_MIN, 500}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        {"empty file", QByteArray(), kZero},
    };
    for (const auto &c : cases) {
        writeBytes("/opt/1.csv", c.bytes);
        // A new object for each case: rows left from an earlier case would otherwise show up where
        // a shorter file gives none.
        calibrationTabClass t;
        t.readCalibrationTabs();
        expectTable(t.nozzleTable[0], c.expect, c.name);
    }
}

TEST_F(Calibration, MissingTablesStayAsTheyWere)
{
    calibrationTabClass t;
    t.readCalibrationTabs();
    for (int n = 0; n < 3; ++n)
        expectTable(t.nozzleTable[n], kZero, "never read");
    // The bounds are inclusive, so a range of 0 to 0 holds 0 and a row of 0 to 0 holds flow 0. The
    // result is that row's diameter, 0, while flow 1 fits no row and gives -1.
    EXPECT_EQ(t.getNozzle(0, 0), 0) << "an unfilled table matches 0 and 0";
    EXPECT_EQ(t.getNozzle(1, 0), -1);

    writeBytes("/opt/2.csv", lines({"\"1.5;2\"", "\"1;2;0.7\""}));
    writeBytes("/opt/3.csv", lines({"\"2;3\"", "\"1;2;0.6\""}));
    t.readCalibrationTabs();
    EXPECT_EQ(t.nozzleTable[1].row[0].diametro, 70);
    // A file removed later leaves its table; rereading overwrites only what the files give.
    removeAll("/opt/2.csv");
    // This file has only a range line. rangeMax goes from 300 to 400, while row 0 keeps the 60 of
    // the first reading.
    writeBytes("/opt/3.csv", lines({"\"2;4\""}));
    t.readCalibrationTabs();
    EXPECT_EQ(t.nozzleTable[1].row[0].diametro, 70);
    EXPECT_EQ(t.nozzleTable[2].rangeMax, 400);
    EXPECT_EQ(t.nozzleTable[2].row[0].diametro, 60);
}

TEST_F(Calibration, NozzleLookup)
{
    calibrationTabClass t;
    // The range picks the tables and the flow picks the row. C overlaps A at 150 and covers all of
    // B, so the order of search matters: flow 500 at range 170 gives 110 from B, though C's first
    // row would give 60.
    t.nozzleTable[0] = {110, 150, {{100, 200, 80}, {201, 400, 100}, {401, 600, 120}, {601, 800, 150}}};
    t.nozzleTable[1] = {151, 200, {{100, 200, 70}, {201, 400, 90}, {401, 600, 110}, {601, 800, 130}}};
    t.nozzleTable[2] = {150, 300, {{50, 900, 60}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    struct {
        int flow, range, expect;
    } cases[] = {
        {500, 170, 110},  // row 2 of table B, whose range alone holds 170
        {401, 170, 110}, {600, 170, 110}, {400, 170, 90},  // bounds included
        {500, 120, 120},  // table A
        {150, 150, 80},   // A and C overlap at 150: A first
        {900, 150, 60},   // not in A: the search goes on to C
        {950, 150, -1},   // outside every row of every matching table
        {500, 400, -1},   // no range holds it
        {-10, 120, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(t.getNozzle(c.flow, c.range), c.expect) << c.flow << " " << c.range;
}

TEST_F(Calibration, CalculatorSetParsing)
{
    // The first line that counts is the factor, and up to four lines of coefficient and label
    // follow. Unlike in the nozzle files, empty lines take no place, nor does ";;". A factor that
    // is no number is skipped and the next line is tried, so "x" then "7" gives 7. The factor is
    // unsigned: -4 becomes 0 and 99999999999 becomes the largest value.
    struct Case {
        const char *name;
        QByteArray bytes;
        unsigned factor;
        double coef[4];
        const char *label[4];
    } cases[] = {
        {"quoted lines", lines({"\"1\"", "\"0.8;3\"", "\"1.33;5\"", "\"1.87;7\"", "\"2.67;10\""}), 1,
         {80, 133, 187, 267}, {"3", "5", "7", "10"}},
        {"consecutive separators", lines({"2", "0.5;;;3 cm"}), 2, {50, 0, 0, 0}, {"3 cm", "", "", ""}},
        // A comma decimal fails: the label is stored, the next line is read
        // as the same depth.
        {"comma decimal", lines({"1", "0,5;3 cm", "0.7;5 cm"}), 1, {70, 0, 0, 0}, {"5 cm", "", "", ""}},
        {"comma decimal alone", lines({"1", "0,5;3 cm"}), 1, {0, 0, 0, 0}, {"3 cm", "", "", ""}},
        {"one field: no label", lines({"1", "0.5"}), 1, {50, 0, 0, 0}, {"", "", "", ""}},
        {"three fields: no label", lines({"1", "0.5;a;b"}), 1, {50, 0, 0, 0}, {"", "", "", ""}},
        {"empty lines are not counted", lines({"", "3", "", "1.5;x", ";;", "2.5;y"}), 3, {150, 250, 0, 0},
         {"x", "y", "", ""}},
        {"negative factor", lines({"-4", "1;a"}), 0, {100, 0, 0, 0}, {"a", "", "", ""}},
        {"huge factor", lines({"99999999999", "1;a"}), 4294967295u, {100, 0, 0, 0}, {"a", "", "", ""}},
        {"bad factor", lines({"x", "7", "1;a"}), 7, {100, 0, 0, 0}, {"a", "", "", ""}},
        {"lines from 5 on", lines({"1", "1;a", "2;b", "3;c", "4;d", "5;e"}), 1, {100, 200, 300, 400},
         {"a", "b", "c", "d"}},
        {"unquoted, one-sided quotes", lines({"\"1", "0.25;\"\"3\"\" cm\""}), 1, {25, 0, 0, 0}, {"3 cm", "", "", ""}},
        {"with mark, CR LF", utf16le("1\r\n0.5;3\r\n", true), 1, {50, 0, 0, 0}, {"3", "", "", ""}},
    };
    for (const auto &c : cases) {
        writeBytes("/opt/calc_si.csv", c.bytes);
        calibrationTabClass t;
        t.readCalcFile();
        EXPECT_EQ(t.calcSet[0].factor, c.factor) << c.name;
        for (int k = 0; k < 4; ++k) {
            // Depths that the file does not fill must still be 0 with an empty label, so all four
            // are compared in each case.
            EXPECT_DOUBLE_EQ(t.calcSet[0].coef[k], c.coef[k]) << c.name << " depth " << k;
            EXPECT_EQ(t.calcSet[0].labelProfondita[k], c.label[k]) << c.name << " depth " << k;
        }
    }
}

TEST_F(Calibration, CalculatorResults)
{
    calibrationTabClass t;
    writeBytes("/opt/calc_si.csv", lines({"1", "2.5;a", "0.8;b", "-0.8;c", "0;d"}));
    writeBytes("/opt/calc_us.csv", lines({"3", "1.33;a"}));
    t.readCalcFile();
    // No expected result is -1, so the 0 in d[3] shows that the call wrote it.
    int d[4] = {-1, -1, -1, -1};
    t.getCalc(2.5f, 0, &d[0], &d[1], &d[2], &d[3]);
    EXPECT_EQ(d[0], 6);   // 1 * 250 * 2.5 / 100 = 6.25
    EXPECT_EQ(d[1], 2);   // 80 * 2.5 / 100 = 2
    EXPECT_EQ(d[2], -2);  // toward zero
    EXPECT_EQ(d[3], 0);
    t.getCalc(10.0f, 1, &d[0], &d[1], &d[2], &d[3]);
    EXPECT_EQ(d[0], 39);  // 3 * 133 * 10 / 100 = 39.9
    // The second set has one depth only. The others have coefficient 0, and their outputs are
    // still written: d[1] goes from 2 to 0.
    EXPECT_EQ(d[1], 0);

    // Only sets 0 and 1 exist. Any other index must leave the caller's variables alone, which
    // these distinct values would reveal.
    int untouched[4] = {11, 22, 33, 44};
    for (int set : {2, -1})
        t.getCalc(2.5f, set, &untouched[0], &untouched[1], &untouched[2], &untouched[3]);
    EXPECT_EQ(untouched[0], 11);
    EXPECT_EQ(untouched[3], 44);

    // Results beyond the integer range saturate.
    t.calcSet[0].factor = 4000000000u;
    // The first depth gives 4000000000 * 250 * 100 / 100 = 10^12, far above INT_MAX. The third has
    // coefficient -80 and gives -3.2 * 10^11, below INT_MIN.
    t.getCalc(100.0f, 0, &d[0], &d[1], &d[2], &d[3]);
    EXPECT_EQ(d[0], INT_MAX);
    EXPECT_EQ(d[2], INT_MIN);
}
