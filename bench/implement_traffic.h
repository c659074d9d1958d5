// The implement's eleven messages as the benchmarks put them on the bus:
// one frame of each, as a working implement sends them (drum on, additive
// ready, counters and hours counting, a calibration and a warm-up at 50 %:
// byte 1 of Calibration1, byte 3 of SprayWarmSeq; no trouble code), in the
// order the first is ImplementControl.
#ifndef BENCH_IMPLEMENT_TRAFFIC_H
#define BENCH_IMPLEMENT_TRAFFIC_H

#include <linux/can.h>

#include <cstdint>

namespace implement_traffic {

struct Message {
    canid_t id;
    uint8_t data[8];
};

constexpr Message kMessages[] = {
    {0x18FFA082, {0x55, 0x55, 0x20, 0x03, 0x1A, 0x03, 0x55, 0x05}},
    {0x18FFA182, {0x10, 0x27, 0x00, 0x00, 0x40, 0x9C, 0x00, 0x00}},
    {0x18FFA282, {0x20, 0xA1, 0x07, 0x00, 0x00, 0x5A, 0x62, 0x02}},
    {0x18FFA382, {0x39, 0x30, 0x00, 0x00, 0xE1, 0x10, 0x00, 0x00}},
    {0x0CFFB082, {0x05, 0x32, 0xFF, 0xFF, 0x0A, 0x00, 0xFF, 0xFF}},
    {0x18FFB182, {0xD2, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x10FFC082, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x18FFC182, {0x01, 0x1E, 0x00, 0x32, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x18FFD082, {0x50, 0x00, 0xC0, 0x12, 0x21, 0x00, 0x70, 0x17}},
    {0x18FFD182, {0x64, 0x3C, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x0CFECA82, {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
};
constexpr int kCount = static_cast<int>(sizeof kMessages / sizeof kMessages[0]);
// Calibration1, whose byte 1 is the calibration's progress.
constexpr int kCalibration1 = 4;

// The implement's own schedule, message by message in the order above:
// its name (as the simulated implement's commands take it) and period.
// About 40 frames a second, a quarter of them ImplementControl.
struct Schedule {
    const char *name;
    int period_ms;
};
constexpr Schedule kSchedule[kCount] = {
    {"ImplementControl", 100},       {"WorkControl1", 200},           {"WorkControl2", 500},
    {"HoursCounter", 1000},          {"Calibration1", 200},           {"Calibration2", 500},
    {"LevelTimeout", 500},           {"SprayWarmSeq", 200},           {"EngineeringDiagnostic1", 200},
    {"EngineeringDiagnostic2", 500}, {"DM1", 1000},
};

}  // namespace implement_traffic

#endif
