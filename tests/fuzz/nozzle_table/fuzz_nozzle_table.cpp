// A nozzle table file (/opt/1.csv to /opt/3.csv): the file's bytes handed
// to calibrationTabClass::readNozzleTable, the reader readCalibrationTabs
// uses for each file.
//
// Invariants: a read overwrites what the file supplies, the same way
// whatever the table held before, and nothing else (read into two tables
// of different contents, each value is either written alike in both or
// left as it was in both); reading the same file again changes nothing;
// the recommended nozzle is -1 or a diameter of the tables.
#include "calibrationTabs.h"

#include "fuzz_check.h"

#include <QBuffer>
#include <QByteArray>
#include <cstring>

namespace {

const int kValues = sizeof(tsNozzleTable) / sizeof(int32_t);
static_assert(sizeof(tsNozzleTable) == kValues * sizeof(int32_t), "a table is a run of 32-bit values");

void fill(tsNozzleTable &table, int32_t value)
{
    int32_t *v = reinterpret_cast<int32_t *>(&table);
    for (int i = 0; i < kValues; ++i)
        v[i] = value;
}

void read(const QByteArray &content, tsNozzleTable &table)
{
    QBuffer file;
    file.setData(content);
    file.open(QIODevice::ReadOnly);
    calibrationTabClass::readNozzleTable(file, table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int32_t before[2] = {-7, 1234567};
    tsNozzleTable tables[2];
    for (int t = 0; t < 2; ++t) {
        fill(tables[t], before[t]);
        read(content, tables[t]);
    }
    const int32_t *a = reinterpret_cast<const int32_t *>(&tables[0]);
    const int32_t *b = reinterpret_cast<const int32_t *>(&tables[1]);
    for (int i = 0; i < kValues; ++i)
        FUZZ_CHECK(a[i] == b[i] || (a[i] == before[0] && b[i] == before[1]));

    tsNozzleTable again = tables[0];
    read(content, again);
    FUZZ_CHECK(std::memcmp(&again, &tables[0], sizeof again) == 0);

    calibrationTabClass tabs;
    tabs.nozzleTable[0] = tables[0];
    tabs.nozzleTable[1] = tables[1];
    for (const tsNozzleTable &table : tables) {
        for (const tsNozzleRow &row : table.row) {
            for (int range : {table.rangeMin, table.rangeMax}) {
                const int nozzle = tabs.getNozzle(row.portataMin, range);
                bool known = nozzle == -1;
                for (const tsNozzleTable &t : tabs.nozzleTable)
                    for (const tsNozzleRow &r : t.row)
                        known = known || nozzle == r.diametro;
                FUZZ_CHECK(known);
            }
        }
    }
    return 0;
}
