#include "pagetest.h"

namespace pagetest {

hub::hub()
{
    resize(272, 480);
    show();
}

void hub::keyPressEvent(QKeyEvent *e) { received.push_back(e->key()); }

void hub::keyReleaseEvent(QKeyEvent *e) { released.push_back(e->key()); }

tsData startupData(int portataDesiderata)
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
    for (int &led : d.speedLed)
        led = noDataValue;
    for (int &e : d.errors)
        e = 0;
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

}  // namespace pagetest
