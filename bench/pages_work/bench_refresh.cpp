// Cost of one refresh of each work-cycle page, painting included. The
// pages redraw every 200 ms while visible, so one refresh must take a small
// part of that on the terminal. A refresh is the page's slotShowPage and
// then the painting of what it changed, as the event loop does it next.
// Prints the mean and the slowest refresh per page.
//
// Run it on the simulated board, so that the pages read the sample
// settings and text table:
//   build/simboard --board /tmp/bench --fixture platform/boards/terminal
//       --env QT_QPA_PLATFORM=offscreen -- build/bench/pages_work/bench_pages_work_refresh [refreshes]
#include "schermataDiLavoro.h"
#include "schermataEngineeringDiagnostic.h"
#include "schermataErrori.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

tsData busyState()
{
    tsData d{};
    d.portataDesiderata = 650;
    d.actualRatio = 637;
    d.chemPart = 12345;
    d.distPart = 4294967295LL;
    d.chemTotal = 99999;
    d.discTotal = 123456789;
    d.recyclHours = 9876;
    d.totalHours = 54321;
    d.mixState = 1;
    d.sprayState = 1;
    for (int &led : d.speedLed)
        led = 1;
    d.errors[errSprayWarnLow] = 1;
    d.errors[errSpraySvOutputFmi4] = 1;
    d.lowLAlarm = 1;
    d.speedHz = 61;
    d.speedMmin = 1524;
    d.flowHz = 250;
    d.flowLpm = 1234;
    d.tsSpray = 40;
    d.svSpray = 55;
    d.svMix = 70;
    return d;
}

template <class Page>
void measure(const char *name, Page &page, int refreshes)
{
    page.slotSetData(busyState());
    page.showFullScreenCustom();
    page.refreshTimer->stop();
    QCoreApplication::processEvents();
    QElapsedTimer total;
    qint64 slowest = 0;
    total.start();
    for (int i = 0; i < refreshes; ++i) {
        QElapsedTimer one;
        one.start();
        page.slotShowPage();
        // The widgets' updates are painted into the window's backing store.
        QCoreApplication::processEvents();
        slowest = qMax(slowest, one.nsecsElapsed());
    }
    const double meanUs = static_cast<double>(total.nsecsElapsed()) / refreshes / 1000.0;
    std::printf("%-32s %8d refreshes  mean %9.1f us  slowest %9.1f us\n", name, refreshes, meanUs,
                static_cast<double>(slowest) / 1000.0);
    page.hideCustom();
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int refreshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    static QApplication *app = new QApplication(argc, argv);  // lives as long as the process
    (void)app;
    QWidget hub;
    hub.resize(272, 480);
    hub.show();
    schermataDiLavoro work(&hub);
    schermataErrori errori(&hub);
    schermataEngineeringDiagnostic engineering(&hub);
    measure("schermataDiLavoro", work, refreshes);
    measure("schermataErrori", errori, refreshes);
    measure("schermataEngineeringDiagnostic", engineering, refreshes);
    return 0;
}
