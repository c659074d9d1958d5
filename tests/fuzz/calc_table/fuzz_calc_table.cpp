// A calculator file ("/opt/calc_si.csv", "/opt/calc_us.csv"): the file's
// bytes handed to calibrationTabClass::readCalcSet, the reader readCalcFile
// uses for each file, then the calculator on the set.
//
// Invariants: a read overwrites what the file supplies, the same way
// whatever the set held before (read into two sets of different contents,
// each value is either written alike in both or left as it was in both,
// so reading the same file again changes nothing); a label holds no separator
// and no line end; the calculator writes its four results for the sets 0
// and 1 and leaves them untouched for any other set.
#include "calibrationTabs.h"

#include "fuzz_check.h"

#include <QBuffer>
#include <QByteArray>
#include <cmath>
#include <cstring>

namespace {

void fill(tsCalcSet &set, uint32_t factor, double coef, const QString &label)
{
    set.factor = factor;
    for (int k = 0; k < calibrationTabClass::numDepths; ++k) {
        set.coef[k] = coef;
        set.labelProfondita[k] = label;
    }
}

void read(const QByteArray &content, tsCalcSet &set)
{
    QBuffer file;
    file.setData(content);
    file.open(QIODevice::ReadOnly);
    calibrationTabClass::readCalcSet(file, set);
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<int>(size));
    calibrationTabClass tabs;
    tsCalcSet &a = tabs.calcSet[0];
    tsCalcSet &b = tabs.calcSet[1];
    fill(a, 77, -3.5, QStringLiteral("\n"));
    fill(b, 4000000000u, 1e300, QStringLiteral("\r\n"));
    read(content, a);
    read(content, b);

    FUZZ_CHECK(a.factor == b.factor || (a.factor == 77 && b.factor == 4000000000u));
    for (int k = 0; k < calibrationTabClass::numDepths; ++k) {
        FUZZ_CHECK(same(a.coef[k], b.coef[k]) || (a.coef[k] == -3.5 && b.coef[k] == 1e300));
        const QString &la = a.labelProfondita[k];
        const QString &lb = b.labelProfondita[k];
        FUZZ_CHECK(la == lb || (la == QLatin1String("\n") && lb == QLatin1String("\r\n")));
        if (la == lb) {
            FUZZ_CHECK(!la.contains(QLatin1Char(';')));
            FUZZ_CHECK(!la.contains(QLatin1Char('\n')));
        }
    }

    // The calculator, with percentages from the calculator page's range and
    // beyond it.
    for (float percent : {0.0f, 2.5f, 100.0f, -1.0f, 1e30f}) {
        int out[4] = {-123, -123, -123, -123};
        tabs.getCalc(percent, 2, &out[0], &out[1], &out[2], &out[3]);
        for (int v : out)
            FUZZ_CHECK(v == -123);
        tabs.getCalc(percent, 0, &out[0], &out[1], &out[2], &out[3]);
        tabs.getCalc(percent, 1, &out[0], &out[1], &out[2], &out[3]);
    }
    return 0;
}
