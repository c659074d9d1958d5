// The operator application's knowledge of the implement: the implement
// state record and the command words.
//
// MainWindow owns the only live copy of each and alone writes them; the
// pages get the state record by value and draw only from their copy; the
// command words go by value to the CAN encoders.
//
// All values are signed, fixed-point, in SI units: hundredths for flow
// rates per distance (l/m), volumes (l), distances (m), speeds and flows
// per time; tenths for hours. noDataValue (-10) means no value available.
#ifndef TSDATA_H
#define TSDATA_H

#include <cstdint>

enum { noDataValue = -10 };

// Indexes of tsData::errors. Flags 0 to 15 are the "used" faults that the
// fault list shows; a flag counts as set when it is greater than 0.
enum {
    errReserved0 = 0,
    errReserved1 = 1,
    errReserved2 = 2,
    errReserved3 = 3,
    errMixSvOutputFmi3 = 4,    // DM1 SPN 520251 FMI 3
    errMixSvOutputFmi4 = 5,    // DM1 SPN 520251 FMI 4
    errMixSvOutputFmi5 = 6,    // DM1 SPN 520251 FMI 5
    errSpraySvOutputFmi3 = 7,  // DM1 SPN 520253 FMI 3
    errSpraySvOutputFmi4 = 8,
    errSpraySvOutputFmi5 = 9,
    errSprayTsOutputFmi3 = 10,  // DM1 SPN 520255 FMI 3
    errSprayTsOutputFmi4 = 11,
    errSprayTsOutputFmi5 = 12,
    errSprayWarnLow = 13,
    errSprayWarnHigh = 14,
    errDm1Timeout = 15,
    errReserved16 = 16,
    errMixEnable = 17,
    errMixOn = 18,
    errSprayEnable = 19,
    errSprayOn = 20,
    errSprayReady = 21,
    errDeletePart = 22,
    errDeleteTotal = 23,
    errLowLevel = 24,
    errReserved25 = 25,
    errSpeedLed0 = 26,  // errSpeedLed0 + n for speed lamp n, 0 to 7
    errSpeedLed1 = 27,
    errSpeedLed2 = 28,
    errSpeedLed3 = 29,
    errSpeedLed4 = 30,
    errSpeedLed5 = 31,
    errSpeedLed6 = 32,
    errSpeedLed7 = 33,
    errCalMode = 34,
    errCalBoot = 35,
};

enum {
    numSpeedLed = 8,
    numErrors = 36,
    numUsedErrors = 16,  // errors 0 to 15
};

// The implement state. Always copied whole, by value.
struct tsData {
    int32_t portataDesiderata;     // desired flow rate, hundredths of l/m
    int32_t actualRatio;           // actual flow rate, hundredths of l/m
    int32_t chemPart;              // partial additive volume, hundredths of l
    int64_t distPart;              // partial distance, hundredths of m
    int32_t chemTotal;             // total additive volume, hundredths of l
    int64_t discTotal;             // total distance, hundredths of m
    int64_t recyclHours;           // second hour counter, tenths of an hour
    int64_t totalHours;            // first hour counter, tenths of an hour
    int32_t mixState;              // drum: 0 off, 1 on, -10 unknown or faulty
    int32_t sprayState;            // additive: 0 off, 1 ready, 2 on and not ready, -10 unknown
    int32_t calMode;               // calibration mode state as received
    int32_t calBoot;               // calibration boot state as received
    int32_t calStatus;             // calibration progress, percent
    int32_t calValue;              // measured calibration value, hundredths
    int32_t calPortataDesiderata;  // desired flow rate of the calibration result page
    int32_t speedLed[numSpeedLed];  // speed lamps: 0 off, 1 on, -10 unknown or faulty
    int32_t errors[numErrors];      // fault flags, 1 set, 0 clear
    int32_t lowLAlarm;              // low-level (reserve) alarm: 1 on, 0 off
    int32_t sprayWarnLow;           // last spray-warning-low state
    int32_t sprayWarnHigh;          // last spray-warning-high state
    int32_t sprayWarmUp;            // warm-up state as received
    int32_t sprayWarmTime;          // warm-up time as received
    int32_t sprayWarmComp;          // warm-up progress, percent
    int32_t speedHz;                // speed sensor frequency, Hz
    int32_t speedMmin;              // travel speed, hundredths of m/min
    int32_t flowHz;                 // flow sensor frequency, Hz
    int32_t flowLpm;                // flow, hundredths of l/min
    int32_t tsSpray;                // TS spray output value as received
    int32_t svSpray;                // spray solenoid valve output value as received
    int32_t svMix;                  // mix solenoid valve output value as received
};
typedef tsData TS_DATA;

// The state record at start-up, before the implement has said anything:
// every received value noDataValue; drum, additive, reserve alarm and
// faults 0; the desired flow rate given.
inline tsData startupTsData(int32_t portataDesiderata)
{
    tsData d{};
    d.portataDesiderata = portataDesiderata;
    d.actualRatio = noDataValue;
    d.chemPart = noDataValue;
    d.distPart = noDataValue;
    d.chemTotal = noDataValue;
    d.discTotal = noDataValue;
    d.recyclHours = noDataValue;
    d.totalHours = noDataValue;
    d.mixState = 0;
    d.sprayState = 0;
    d.calMode = noDataValue;
    d.calBoot = noDataValue;
    d.calStatus = noDataValue;
    d.calValue = noDataValue;
    d.calPortataDesiderata = noDataValue;
    for (int32_t &lamp : d.speedLed)
        lamp = noDataValue;
    for (int32_t &flag : d.errors)
        flag = 0;
    d.lowLAlarm = 0;
    d.sprayWarnLow = noDataValue;
    d.sprayWarnHigh = noDataValue;
    d.sprayWarmUp = noDataValue;
    d.sprayWarmTime = noDataValue;
    d.sprayWarmComp = noDataValue;
    d.speedHz = noDataValue;
    d.speedMmin = noDataValue;
    d.flowHz = noDataValue;
    d.flowLpm = noDataValue;
    d.tsSpray = noDataValue;
    d.svSpray = noDataValue;
    d.svMix = noDataValue;
    return d;
}

// The ten command words sent in the five command messages.
struct tsTxCanData {
    int32_t tamburoCmd;         // drum command, 1 on, 0 off
    int32_t additivoCmd;        // additive spray command, 1 on, 0 off
    int32_t deletePartReq;      // 1 while a reset of the partial counters is requested
    int32_t deleteTotalReq;     // 1 while a reset of the total counters is requested
    int32_t portataDesiderata;  // desired flow rate, as in tsData
    int32_t calibrationReq;     // calibration request
    int32_t calibrationParam;   // calibration parameter
    int32_t sprayWarmReq;       // warm-up request
    int32_t sprayWarmParam;     // warm-up parameter
    int32_t clearSprayWarnReq;  // 1 while clearing the spray warnings is requested
};

#endif  // TSDATA_H
