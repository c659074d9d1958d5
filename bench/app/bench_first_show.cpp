// bench_first_show: how long each page takes to come on the screen the
// first time, and the next time, in the operator application as the
// program builds it (MainWindow with its fourteen pages). The first
// showing also decodes the page's artwork, which the hidden pages leave
// until then. A showing is the hub's show slot and the painting of the
// page that follows in the event loop.
//
// Run it on the simulated board (it reads and writes the board's /opt):
//   build/simboard --board /tmp/first --fixture platform/boards/terminal
//       -- build/bench/app/bench_first_show
// Prints one line per page: its first and its second showing, microseconds.
#include "logicaldpi.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double showUs(MainWindow &w, const std::function<void(MainWindow &)> &show)
{
    QElapsedTimer t;
    t.start();
    show(w);
    // The page is painted into the screen's backing store.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return static_cast<double>(t.nsecsElapsed()) / 1000.0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    logicalDpi::fix();
    static QApplication *app = new QApplication(argc, argv);  // lives as long as the process
    (void)app;
    static MainWindow *window = new MainWindow;
    MainWindow &w = *window;
    w.showMaximized();
    QCoreApplication::processEvents();

    struct Page {
        const char *name;
        std::function<void(MainWindow &)> show;
    };
    // Every page but the first one shown (the work page, shown at start).
    const std::vector<Page> pages = {
        {"selezioneLingua", [](MainWindow &m) { m.slowShowSelezioneLinguaPage(); }},
        {"selezioneUnitaDiMisura", [](MainWindow &m) { m.slowShowSelezioneUnitPage(); }},
        {"avvisoInizioTaratura", [](MainWindow &m) { m.slowShowAvvisoInizioTaraturaPage(); }},
        {"schermataAttesaTaratura", [](MainWindow &m) { m.slowShowAttresaTaraturaPage(); }},
        {"schermataAttesaRiscaldamento", [](MainWindow &m) { m.slowShowAttresaRiscaldamentoPage(); }},
        {"schermataDisclaimerLicense", [](MainWindow &m) { m.slowShowDisclaimerLicensePage(1, false); }},
        {"schermataTaraturaTerminata", [](MainWindow &m) { m.slowShowTaraturaTerminataPage(); }},
        {"schermataCalcolo", [](MainWindow &m) { m.slowShowCalcoloPageFromWorkPage(); }},
        {"schermataTabella", [](MainWindow &m) { m.slowShowTabellaPageFromWorkPage(); }},
        {"schermataErrori", [](MainWindow &m) { m.slotShowErroriPage(); }},
        {"schermataEngineeringDiagnostic", [](MainWindow &m) { m.slotShowEngineeringDiagnosticPage(); }},
        {"avvisoInizioRiscaldamento", [](MainWindow &m) { m.slowShowAvvisoInizioRiscaldamentoPage(); }},
    };
    auto work = [](MainWindow &m) { m.slowShowSchermataDiLavoroPage(); };
    std::printf("%-32s %12s %12s\n", "page", "first us", "second us");
    for (const Page &p : pages) {
        const double first = showUs(w, p.show);
        showUs(w, work);
        const double second = showUs(w, p.show);
        showUs(w, work);
        std::printf("%-32s %12.0f %12.0f\n", p.name, first, second);
    }
    return 0;
}
