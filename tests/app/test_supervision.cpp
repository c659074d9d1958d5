// The main window's supervision of the implement: receive handlers,
// reception time-outs, DM1 fault holds, the five transmissions, the command
// slots, the desired flow rate and the defaults. MainWindow runs as in the
// program, on its own board, with the test as the implement's controller on
// the board's bus.
#include "QCanTap.h"
#include "apptest.h"
#include "schermataAttesaRiscaldamento.h"
#include "schermataAttesaTaratura.h"
#include "schermataCalcolo.h"
#include "schermataDiLavoro.h"
#include "schermataDisclaimerLicense.h"
#include "schermataEngineeringDiagnostic.h"
#include "schermataErrori.h"
#include "schermataTabella.h"
#include "schermataTaraturaTerminata.h"
#include "avvisoInizioRiscaldamento.h"
#include "avvisoInizioTaratura.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

using Records = std::function<void(tsData &, tsTxCanData &)>;

// One row of a handler table. given brings the live records into the state the handler must start
// from, and change is applied to copies of them. The row therefore states the whole effect of the
// call: a field that change does not mention must come out as it went in.
struct HandlerCase {
    const char *name;
    Records given;  // on the live records, before the call
    std::function<void(MainWindow &)> call;
    Records change;  // what the call changes
    // True if the call must also hand the state on to the pages. Storing and pushing are separate:
    // slotRxTargetRatio(500) pushes although it stores nothing, and slotRxCalMode(3) stores
    // without a push.
    bool pushes;
};

// As given it means that the defaults are enough. As change it is a claim of its own: the call
// must leave both records untouched.
void none(tsData &, tsTxCanData &) {}

// Runs each case on the defaults and compares both whole records.
void runCases(App &app, const std::vector<HandlerCase> &cases)
{
    MainWindow &w = app.w();
    for (const HandlerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting for each row keeps a flag or request left by one handler from turning up in
        // the next row's comparison.
        w.setDefaultData();
        c.given(w.stateData, w.txCanData);
        // The mark is set after the preparation and right before the call, so that a push made
        // while preparing does not count as one made by the handler.
        app.markUnpushed();
        tsData state = w.stateData;
        tsTxCanData words = w.txCanData;
        // The expected result is built on the two copies before the handler runs. The live records
        // must not be touched from here until the call.
        c.change(state, words);

        c.call(w);

        EXPECT_EQ(describe(w.stateData), describe(state));
        EXPECT_EQ(describe(w.txCanData), describe(words));
        EXPECT_EQ(app.pushedSinceMark(), c.pushes);
        // Seeing a push is not enough: the page's copy must equal the live record after the call.
        // A handler that pushed first and stored its last field afterwards would pass the line
        // above and fail here.
        if (c.pushes) {
            EXPECT_EQ(describe(w.schermataDiLavoroPage->pageTsData), describe(w.stateData));
        }
    }
}

// Builds a new App for each test and destroys it in TearDown, so timers, pages and records do not
// carry over. A reference or timer pointer taken through w() is good only until the test body
// ends.
class Supervision : public testing::Test {
protected:
    void SetUp() override { app.reset(new App); }
    void TearDown() override { app.reset(); }
    MainWindow &w() { return app->w(); }
    std::unique_ptr<App> app;
};

}  // namespace

// ================================================================ defaults

// Checked right after the constructor, before any event is processed:
// no time-out can have run yet.
TEST(Defaults, AfterStartUpEveryPageHoldsTheDefaultsAndTheStoredRate)
{
    // The file has to exist before the window is constructed, because the checks look at the
    // start-up value. Rates are in hundredths, so 650 is 6.50 l/m.
    writeText("/opt/targetRatio.txt", "650\n");
    MainWindow w;
    const tsData expected = defaultState(650);
    EXPECT_EQ(describe(w.stateData), describe(expected));
    // Value initialisation sets the words to zero, so the comparison also proves that no command
    // or request is on at start-up. The desired rate is the one word that starts with something
    // else.
    tsTxCanData words{};
    words.portataDesiderata = 650;
    EXPECT_EQ(describe(w.txCanData), describe(words));
    struct Copy {
        const char *page;
        const tsData *copy;
    } copies[] = {
        {"schermataDiLavoro", &w.schermataDiLavoroPage->pageTsData},
        {"avvisoInizioTaratura", &w.avvisoInizioTaraturaPage->pageTsData},
        {"schermataDisclaimerLicense", &w.schermataDisclaimerLicensePage->pageTsData},
        {"schermataCalcolo", &w.schermataCalcoloPage->pageTsData},
        {"schermataTabella", &w.schermataTabellaPage->pageTsData},
        {"schermataErrori", &w.schermataErroriPage->pageTsData},
        {"schermataEngineeringDiagnostic", &w.schermataEngineeringDiagnosticPage->pageTsData},
        {"avvisoInizioRiscaldamento", &w.avvisoInizioRiscaldamentoPage->pageTsData},
    };
    for (const Copy &c : copies)
        EXPECT_EQ(describe(*c.copy), describe(expected)) << c.page;
    // The progress pages start their own copy of the progress from 0; the
    // calibration result page keeps its own entered rate.
    tsData progress = w.schermataAttesaTaraturaPage->pageTsData;
    // Done on a copy of the page's record, not on the page. Writing the default's value over the
    // one field that differs lets the comparison cover the rest of the record; the progress value
    // itself is not checked here.
    progress.calStatus = noDataValue;
    EXPECT_EQ(describe(progress), describe(expected));
    progress = w.schermataAttesaRiscaldamentoPage->pageTsData;
    progress.sprayWarmComp = noDataValue;
    EXPECT_EQ(describe(progress), describe(expected));
    // The same method for the calibration result page, whose own entry is covered with the
    // default's value before the records are compared.
    tsData result = w.schermataTaraturaTerminataPage->pageTsData;
    result.calPortataDesiderata = noDataValue;
    EXPECT_EQ(describe(result), describe(expected));
}

// The stored desired flow rate is clamped to the limit of the unit system
// (SI 8.00 l/m; US 8.00 qt/yd, which is 8.30 l/m after the SI step), with
// no lower bound; the file keeps what was stored.
TEST(Defaults, TheStoredRateIsClampedToTheLimitOfTheUnitSystem)
{
    // Each row is one start-up. The expected value has to appear in three places: the state, the
    // command word and the working page's copy. Text that is not a number, such as "abc", counts
    // as 0, and -20 passes through because only the upper limit is applied.
    struct Case {
        const char *unit;  // nullptr: no unit file (SI)
        const char *stored;  // nullptr: no file
        qint32 expected;
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "650", 650}, {nullptr, "800", 800}, {nullptr, "900", 800},
        {"SI", "-20", -20},    {nullptr, "abc", 0},   {"US", "800", 800},   {"US", "900", 830},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.unit ? c.unit : "-") + " " + (c.stored ? c.stored : "-"));
        // Both files are removed first, so that nullptr really means no file and not the one
        // written by the previous row. This and the writing below must come before App is
        // constructed, since the settings act at start-up.
        removeFile("/opt/unit.cfg");
        removeFile("/opt/targetRatio.txt");
        if (c.unit)
            writeText("/opt/unit.cfg", QString(c.unit) + "\n");
        if (c.stored)
            writeText("/opt/targetRatio.txt", QString(c.stored) + "\n");
        App app;
        EXPECT_EQ(app.w().stateData.portataDesiderata, c.expected);
        EXPECT_EQ(app.w().txCanData.portataDesiderata, c.expected);
        EXPECT_EQ(app.w().schermataDiLavoroPage->pageTsData.portataDesiderata, c.expected);
        if (c.stored) {
            // The clamp works on the value in memory only. With 900 stored in SI units the state
            // holds 800 while the file still reads 900.
            EXPECT_EQ(readText("/opt/targetRatio.txt"), QString(c.stored) + "\n");
        }
        // The first transmission carries it (saturated to the 16-bit field).
        can_frame f;
        // Draining first means that the frame checked below was sent after the records were seen
        // to hold the expected rate.
        app.bus().drain();
        ASSERT_TRUE(app.next({txImplementControl}, &f));
        // The rate travels in bytes 2 and 3, low byte first: 800 is 0x0320 and goes out as 20 03.
        // A negative rate such as -20 stays negative in the records but is sent as 0.
        const int sent = f.data[2] | (f.data[3] << 8);
        EXPECT_EQ(sent, c.expected < 0 ? 0 : c.expected);
    }
}

// ================================================================ receive handlers

TEST_F(Supervision, StateHandlersFollowTheImplementsTwoBitStates)
{
    app->quiet();
    // Turns a lambda over the state alone into a Records function that ignores the command words.
    // A row whose change is written with S therefore also claims that the handler leaves the words
    // alone. The argument is captured by copy because the returned function is used after S has
    // returned.
    auto S = [](std::function<void(tsData &)> f) { return [f](tsData &d, tsTxCanData &) { f(d); }; };
    // In most two-bit fields 0 and 1 are good values that clear the fault, 2 raises it and 3
    // changes nothing. The enable fields keep no value of their own, only the fault. For MixOn, 2
    // replaces the state with no data and raises the fault, whereas a value of no data blanks the
    // state but leaves an existing fault standing.
    std::vector<HandlerCase> cases = {
        {"MixEnable 0", S([](tsData &d) { d.errors[errMixEnable] = 1; }), [](MainWindow &m) { m.slotRxMixEnable(0); },
         S([](tsData &d) { d.errors[errMixEnable] = 0; }), true},
        {"MixEnable 1", S([](tsData &d) { d.errors[errMixEnable] = 1; }), [](MainWindow &m) { m.slotRxMixEnable(1); },
         S([](tsData &d) { d.errors[errMixEnable] = 0; }), true},
        {"MixEnable 2", none, [](MainWindow &m) { m.slotRxMixEnable(2); },
         S([](tsData &d) { d.errors[errMixEnable] = 1; }), true},
        {"MixEnable 3", none, [](MainWindow &m) { m.slotRxMixEnable(3); }, none, false},
        {"MixEnable no data", S([](tsData &d) { d.errors[errMixEnable] = 1; }),
         [](MainWindow &m) { m.slotRxMixEnable(noDataValue); }, none, false},

        {"MixOn 0", S([](tsData &d) { d.mixState = 1; d.errors[errMixOn] = 1; }),
         [](MainWindow &m) { m.slotRxMixOn(0); }, S([](tsData &d) { d.mixState = 0; d.errors[errMixOn] = 0; }), true},
        {"MixOn 1", S([](tsData &d) { d.errors[errMixOn] = 1; }), [](MainWindow &m) { m.slotRxMixOn(1); },
         S([](tsData &d) { d.mixState = 1; d.errors[errMixOn] = 0; }), true},
        {"MixOn 2", S([](tsData &d) { d.mixState = 1; }), [](MainWindow &m) { m.slotRxMixOn(2); },
         S([](tsData &d) { d.mixState = noDataValue; d.errors[errMixOn] = 1; }), true},
        {"MixOn 3 changes nothing", S([](tsData &d) { d.mixState = 1; }), [](MainWindow &m) { m.slotRxMixOn(3); },
         none, false},
        {"MixOn no data", S([](tsData &d) { d.mixState = 1; d.errors[errMixOn] = 1; }),
         [](MainWindow &m) { m.slotRxMixOn(noDataValue); }, S([](tsData &d) { d.mixState = noDataValue; }), true},

        {"SprayEnable 0", S([](tsData &d) { d.errors[errSprayEnable] = 1; }),
         [](MainWindow &m) { m.slotRxSprayEnable(0); }, S([](tsData &d) { d.errors[errSprayEnable] = 0; }), true},
        {"SprayEnable 1", S([](tsData &d) { d.errors[errSprayEnable] = 1; }),
         [](MainWindow &m) { m.slotRxSprayEnable(1); }, S([](tsData &d) { d.errors[errSprayEnable] = 0; }), true},
        {"SprayEnable 2", none, [](MainWindow &m) { m.slotRxSprayEnable(2); },
         S([](tsData &d) { d.errors[errSprayEnable] = 1; }), true},
        {"SprayEnable 3", none, [](MainWindow &m) { m.slotRxSprayEnable(3); }, none, false},

        {"ready 2", S([](tsData &d) { d.sprayState = 1; }), [](MainWindow &m) { m.slotRxSprayOnAndReady(1, 2); },
         S([](tsData &d) { d.errors[errSprayReady] = 1; d.sprayState = noDataValue; }), true},
        {"ready 1", S([](tsData &d) { d.errors[errSprayReady] = 1; d.errors[errSprayOn] = 1; }),
         [](MainWindow &m) { m.slotRxSprayOnAndReady(0, 1); },
         S([](tsData &d) { d.errors[errSprayReady] = 0; d.sprayState = 1; }), true},
        {"ready 0, on 0",
         S([](tsData &d) { d.errors[errSprayReady] = 1; d.errors[errSprayOn] = 1; d.sprayState = 2; }),
         [](MainWindow &m) { m.slotRxSprayOnAndReady(0, 0); },
         S([](tsData &d) { d.errors[errSprayReady] = 0; d.errors[errSprayOn] = 0; d.sprayState = 0; }), true},
        {"ready 0, on 1 (on, not ready)", S([](tsData &d) { d.errors[errSprayReady] = 1; d.errors[errSprayOn] = 1; }),
         [](MainWindow &m) { m.slotRxSprayOnAndReady(1, 0); },
         S([](tsData &d) { d.errors[errSprayOn] = 0; d.sprayState = 2; }), true},
        {"ready 0, on 2", none, [](MainWindow &m) { m.slotRxSprayOnAndReady(2, 0); },
         S([](tsData &d) { d.errors[errSprayOn] = 1; d.errors[errSprayReady] = 1; d.sprayState = noDataValue; }), true},
        {"ready 0, on 3", none, [](MainWindow &m) { m.slotRxSprayOnAndReady(3, 0); },
         S([](tsData &d) { d.errors[errSprayOn] = 1; d.errors[errSprayReady] = 1; d.sprayState = noDataValue; }), true},
        {"ready 3", S([](tsData &d) { d.sprayState = 1; }), [](MainWindow &m) { m.slotRxSprayOnAndReady(0, 3); },
         S([](tsData &d) { d.errors[errSprayOn] = 1; d.errors[errSprayReady] = 1; d.sprayState = noDataValue; }), true},
        {"no data", S([](tsData &d) { d.sprayState = 1; }),
         [](MainWindow &m) { m.slotRxSprayOnAndReady(noDataValue, noDataValue); },
         S([](tsData &d) { d.errors[errSprayOn] = 1; d.errors[errSprayReady] = 1; d.sprayState = noDataValue; }), true},

        {"SpeedLed 3 off", S([](tsData &d) { d.speedLed[3] = 1; d.errors[errSpeedLed0 + 3] = 1; }),
         [](MainWindow &m) { m.slotRxSpeedLed(3, 0); },
         S([](tsData &d) { d.speedLed[3] = 0; d.errors[errSpeedLed0 + 3] = 0; }), true},
        {"SpeedLed 7 on", S([](tsData &d) { d.errors[errSpeedLed7] = 1; }), [](MainWindow &m) { m.slotRxSpeedLed(7, 1); },
         S([](tsData &d) { d.speedLed[7] = 1; d.errors[errSpeedLed7] = 0; }), true},
        {"SpeedLed 0 error", S([](tsData &d) { d.speedLed[0] = 1; }), [](MainWindow &m) { m.slotRxSpeedLed(0, 2); },
         S([](tsData &d) { d.speedLed[0] = noDataValue; d.errors[errSpeedLed0] = 1; }), true},
        {"SpeedLed 5 no data", S([](tsData &d) { d.speedLed[5] = 1; d.errors[errSpeedLed5] = 1; }),
         [](MainWindow &m) { m.slotRxSpeedLed(5, noDataValue); }, S([](tsData &d) { d.speedLed[5] = noDataValue; }),
         true},
        {"SpeedLed 5 not available", S([](tsData &d) { d.speedLed[5] = 1; }),
         [](MainWindow &m) { m.slotRxSpeedLed(5, 3); }, none, false},
        {"SpeedLed 8 is no lamp", none, [](MainWindow &m) { m.slotRxSpeedLed(8, 1); }, none, false},
        {"SpeedLed -1 is no lamp", none, [](MainWindow &m) { m.slotRxSpeedLed(-1, 2); }, none, false},

        {"CalMode 1", S([](tsData &d) { d.errors[errCalMode] = 1; }), [](MainWindow &m) { m.slotRxCalMode(1); },
         S([](tsData &d) { d.calMode = 1; d.errors[errCalMode] = 0; }), true},
        {"CalMode 2", none, [](MainWindow &m) { m.slotRxCalMode(2); },
         S([](tsData &d) { d.calMode = 2; d.errors[errCalMode] = 1; }), true},
        {"CalMode 3 is stored without a push", none, [](MainWindow &m) { m.slotRxCalMode(3); },
         S([](tsData &d) { d.calMode = 3; }), false},
        {"CalBoot 0", S([](tsData &d) { d.errors[errCalBoot] = 1; }), [](MainWindow &m) { m.slotRxCalBoot(0); },
         S([](tsData &d) { d.calBoot = 0; d.errors[errCalBoot] = 0; }), true},
        {"CalBoot 2", none, [](MainWindow &m) { m.slotRxCalBoot(2); },
         S([](tsData &d) { d.calBoot = 2; d.errors[errCalBoot] = 1; }), true},
        {"CalBoot no data", S([](tsData &d) { d.calBoot = 1; }), [](MainWindow &m) { m.slotRxCalBoot(noDataValue); },
         S([](tsData &d) { d.calBoot = noDataValue; }), false},

        {"LowLAlarm 0", S([](tsData &d) { d.errors[errLowLevel] = 1; d.lowLAlarm = 1; }),
         [](MainWindow &m) { m.slotRxLowLAlarm(0); }, S([](tsData &d) { d.errors[errLowLevel] = 0; d.lowLAlarm = 0; }),
         true},
        {"LowLAlarm 1", S([](tsData &d) { d.errors[errLowLevel] = 1; }), [](MainWindow &m) { m.slotRxLowLAlarm(1); },
         S([](tsData &d) { d.errors[errLowLevel] = 0; d.lowLAlarm = 1; }), true},
        {"LowLAlarm 2", none, [](MainWindow &m) { m.slotRxLowLAlarm(2); },
         S([](tsData &d) { d.errors[errLowLevel] = 1; d.lowLAlarm = 1; }), true},
        {"LowLAlarm 3", S([](tsData &d) { d.lowLAlarm = 1; }), [](MainWindow &m) { m.slotRxLowLAlarm(3); }, none,
         false},
        {"LowLAlarm no data", S([](tsData &d) { d.lowLAlarm = 1; }),
         [](MainWindow &m) { m.slotRxLowLAlarm(noDataValue); }, none, false},
        {"LowLTimeout 1", S([](tsData &d) { d.errors[errLowLevel] = 1; }),
         [](MainWindow &m) { m.slotRxLowLTimeout(1); }, S([](tsData &d) { d.errors[errLowLevel] = 0; }), true},
        {"LowLTimeout 2", none, [](MainWindow &m) { m.slotRxLowLTimeout(2); },
         S([](tsData &d) { d.errors[errLowLevel] = 1; }), true},
        {"LowLTimeout 3", none, [](MainWindow &m) { m.slotRxLowLTimeout(3); }, none, false},
        {"LowLTime", none, [](MainWindow &m) { m.slotRxLowLTime(77); }, none, true},
        {"LowLTime no data", none, [](MainWindow &m) { m.slotRxLowLTime(noDataValue); }, none, true},
    };
    // The spray rows show that ready is judged before on. Ready 1 gives state 1 whatever on says,
    // and ready 2 raises only the ready fault. With ready 0, on 0 gives state 0 and on 1 gives
    // state 2. Other combinations raise both faults and leave no data. Lamp numbers outside 0 to 7
    // are ignored, so they cannot touch a neighbouring field.
    runCases(*app, cases);
}

// Low and high share the clear request: a 0 from one ends it only if the other is already 0. The
// low value also drives the reserve alarm: 2 lights it, while 0 and 1 put it out. Values 3 and no
// data are stored and do nothing further, so they neither end the request nor change a fault.
TEST_F(Supervision, SprayWarningsRaiseFaultsTheReserveAlarmAndEndTheClearRequest)
{
    app->quiet();
    // Takes lambdas over both records, since these handlers also change a command word. The tables
    // of the next two tests use a helper of the same kind.
    auto R = [](std::function<void(tsData &, tsTxCanData &)> f) { return f; };
    std::vector<HandlerCase> cases = {
        {"low 0 with high 0 ends the clear request",
         R([](tsData &d, tsTxCanData &t) { d.sprayWarnHigh = 0; d.errors[errSprayWarnLow] = 1; d.lowLAlarm = 1;
                                           // The request is pending before the call, so the 0
                                           // expected afterwards can only come from the handler.
                                           t.clearSprayWarnReq = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnLow(0); },
         R([](tsData &d, tsTxCanData &t) { d.sprayWarnLow = 0; d.errors[errSprayWarnLow] = 0; d.lowLAlarm = 0;
                                           // High was already 0 in the prepared state, so this 0
                                           // completes the pair and the request has done its work.
                                           // The next row starts with high at 1, and the request
                                           // stays on.
                                           t.clearSprayWarnReq = 0; }),
         true},
        {"low 0 with high 1 keeps the clear request",
         R([](tsData &d, tsTxCanData &t) { d.sprayWarnHigh = 1; t.clearSprayWarnReq = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnLow(0); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnLow = 0; d.errors[errSprayWarnLow] = 0; d.lowLAlarm = 0; }),
         true},
        {"low 1 is the flow-low fault", R([](tsData &d, tsTxCanData &) { d.lowLAlarm = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnLow(1); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnLow = 1; d.errors[errSprayWarnLow] = 1; d.lowLAlarm = 0; }),
         true},
        {"low 2 lights the reserve alarm without any LevelTimeout",
         R([](tsData &d, tsTxCanData &) { d.errors[errSprayWarnLow] = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnLow(2); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnLow = 2; d.errors[errSprayWarnLow] = 0; d.lowLAlarm = 1; }),
         true},
        {"low 3 is only stored", R([](tsData &d, tsTxCanData &t) { d.sprayWarnHigh = 0; t.clearSprayWarnReq = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnLow(3); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnLow = 3; }), false},
        {"low no data is only stored", R([](tsData &d, tsTxCanData &) { d.lowLAlarm = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnLow(noDataValue); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnLow = noDataValue; }), false},

        {"high 0 with low 0 ends the clear request",
         R([](tsData &d, tsTxCanData &t) { d.sprayWarnLow = 0; d.errors[errSprayWarnHigh] = 1; t.clearSprayWarnReq = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnHigh(0); },
         R([](tsData &d, tsTxCanData &t) { d.sprayWarnHigh = 0; d.errors[errSprayWarnHigh] = 0;
                                           // The mirror case: low was already 0 when high arrived
                                           // as 0. It proves that the order of the two handlers
                                           // does not matter.
                                           t.clearSprayWarnReq = 0; }),
         true},
        {"high 0 with low 1 keeps the clear request and overwrites low",
         R([](tsData &d, tsTxCanData &t) { d.sprayWarnLow = 1; t.clearSprayWarnReq = 1; }),
         [](MainWindow &m) { m.slotRxSprayWarnHigh(0); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnHigh = 0; d.sprayWarnLow = 0; }), true},
        {"high 1 is the flow-high fault", R([](tsData &d, tsTxCanData &) { d.sprayWarnLow = 2; }),
         [](MainWindow &m) { m.slotRxSprayWarnHigh(1); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnHigh = 1; d.errors[errSprayWarnHigh] = 1; d.sprayWarnLow = 0; }),
         true},
        {"high 2", R([](tsData &d, tsTxCanData &) { d.errors[errSprayWarnHigh] = 1; d.sprayWarnLow = 0; }),
         [](MainWindow &m) { m.slotRxSprayWarnHigh(2); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnHigh = 2; d.errors[errSprayWarnHigh] = 0; d.sprayWarnLow = 1; }),
         true},
        {"high 3 is only stored", R([](tsData &d, tsTxCanData &) { d.sprayWarnLow = 2; }),
         [](MainWindow &m) { m.slotRxSprayWarnHigh(3); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarnHigh = 3; }), false},
    };
    // The high handler also writes the low value: high 0 and 1 set it to 0, high 2 sets it to 1,
    // and 3 leaves it. The decision on the clear request has to use low as it was before that
    // write. In the row with low 1 the request stays on although low ends at 0; testing after the
    // write would end it.
    runCases(*app, cases);
}

// A reset request ends when a counter reports 0 and its partner already holds 0. The volume and
// the distance come through separate handlers, so either may be the second. With the distance at
// 7, a volume of 0 is stored and the request goes on. The partial and the total counters follow
// the same rule with their own request words.
TEST_F(Supervision, CountersEndAPendingResetWhenBothReachZeroInEitherOrder)
{
    app->quiet();
    auto R = [](std::function<void(tsData &, tsTxCanData &)> f) { return f; };
    // The implement's reply has its own effect. A 2 raises the fault and ends the request, so a
    // failed reset is not asked for again. A 0 or 1 clears the fault but leaves the request on,
    // because only the counters prove that the reset happened. The largest distance, 4294967295,
    // needs a field wider than 32 signed bits; a narrower one would turn it negative.
    std::vector<HandlerCase> cases = {
        {"chemPart 0 after distPart 0",
         R([](tsData &d, tsTxCanData &t) { d.chemPart = 50; d.distPart = 0; t.deletePartReq = 1; }),
         [](MainWindow &m) { m.slotRxChemPart(0); },
         R([](tsData &d, tsTxCanData &t) { d.chemPart = 0; t.deletePartReq = 0; }), true},
        {"distPart 0 after chemPart 0",
         R([](tsData &d, tsTxCanData &t) { d.chemPart = 0; d.distPart = 900; t.deletePartReq = 1; }),
         [](MainWindow &m) { m.slotRxDistPart(0); },
         R([](tsData &d, tsTxCanData &t) { d.distPart = 0; t.deletePartReq = 0; }), true},
        {"chemPart 0 while the distance still counts",
         R([](tsData &d, tsTxCanData &t) { d.chemPart = 50; d.distPart = 7; t.deletePartReq = 1; }),
         [](MainWindow &m) { m.slotRxChemPart(0); }, R([](tsData &d, tsTxCanData &) { d.chemPart = 0; }), true},
        {"distPart 0 while the volume still counts",
         R([](tsData &d, tsTxCanData &t) { d.chemPart = 3; d.distPart = 7; t.deletePartReq = 1; }),
         [](MainWindow &m) { m.slotRxDistPart(0); }, R([](tsData &d, tsTxCanData &) { d.distPart = 0; }), true},
        {"DeletePart 2: the reset failed", R([](tsData &, tsTxCanData &t) { t.deletePartReq = 1; }),
         [](MainWindow &m) { m.slotRxDeletePart(2); },
         R([](tsData &d, tsTxCanData &t) { d.errors[errDeletePart] = 1; t.deletePartReq = 0; }), true},
        {"DeletePart 1", R([](tsData &d, tsTxCanData &t) { d.errors[errDeletePart] = 1; t.deletePartReq = 1; }),
         [](MainWindow &m) { m.slotRxDeletePart(1); }, R([](tsData &d, tsTxCanData &) { d.errors[errDeletePart] = 0; }),
         true},
        {"DeletePart 3", R([](tsData &, tsTxCanData &t) { t.deletePartReq = 1; }),
         [](MainWindow &m) { m.slotRxDeletePart(3); }, none, false},
        {"the largest partial distance stays positive", none,
         [](MainWindow &m) { m.slotRxDistPart(4294967295LL); },
         R([](tsData &d, tsTxCanData &) { d.distPart = 4294967295LL; }), true},

        {"chemTotal 0 after discTotal 0",
         R([](tsData &d, tsTxCanData &t) { d.chemTotal = 50; d.discTotal = 0; t.deleteTotalReq = 1; }),
         [](MainWindow &m) { m.slotRxChemTotal(0); },
         R([](tsData &d, tsTxCanData &t) { d.chemTotal = 0; t.deleteTotalReq = 0; }), true},
        {"discTotal 0 after chemTotal 0",
         R([](tsData &d, tsTxCanData &t) { d.chemTotal = 0; d.discTotal = 900; t.deleteTotalReq = 1; }),
         [](MainWindow &m) { m.slotRxDiscTotal(0); },
         R([](tsData &d, tsTxCanData &t) { d.discTotal = 0; t.deleteTotalReq = 0; }), true},
        {"discTotal 0 while the volume still counts",
         R([](tsData &d, tsTxCanData &t) { d.chemTotal = 1; d.discTotal = 900; t.deleteTotalReq = 1; }),
         [](MainWindow &m) { m.slotRxDiscTotal(0); }, R([](tsData &d, tsTxCanData &) { d.discTotal = 0; }), true},
        {"DeleteTotal 2: the reset failed", R([](tsData &, tsTxCanData &t) { t.deleteTotalReq = 1; }),
         [](MainWindow &m) { m.slotRxDeleteTotal(2); },
         R([](tsData &d, tsTxCanData &t) { d.errors[errDeleteTotal] = 1; t.deleteTotalReq = 0; }), true},
        {"DeleteTotal 0", R([](tsData &d, tsTxCanData &t) { d.errors[errDeleteTotal] = 1; t.deleteTotalReq = 1; }),
         [](MainWindow &m) { m.slotRxDeleteTotal(0); },
         R([](tsData &d, tsTxCanData &) { d.errors[errDeleteTotal] = 0; }), true},

        {"hours", none, [](MainWindow &m) { m.slotRxTotalHours(12345); },
         R([](tsData &d, tsTxCanData &) { d.totalHours = 12345; }), true},
        {"hours no data: stored, not pushed", R([](tsData &d, tsTxCanData &) { d.recyclHours = 99; }),
         [](MainWindow &m) { m.slotRxRecyclHours(noDataValue); },
         R([](tsData &d, tsTxCanData &) { d.recyclHours = noDataValue; }), false},
        {"recycling hours", none, [](MainWindow &m) { m.slotRxRecyclHours(4294967295LL); },
         R([](tsData &d, tsTxCanData &) { d.recyclHours = 4294967295LL; }), true},
    };
    // The hours handlers treat no data differently from most value handlers: the loss is stored
    // but not pushed, so the pages keep their copy until some later push.
    runCases(*app, cases);
}

// Most of these handlers store whatever arrives, no data included, and push it. The actual rate is
// the exception that keeps its last value when no data comes in, and the target rate and the
// calibration time are never stored: a value only causes a push and no data does nothing.
TEST_F(Supervision, ValueHandlersStoreAndPush)
{
    app->quiet();
    auto R = [](std::function<void(tsData &, tsTxCanData &)> f) { return f; };
    // Zero is a real value here and must not be taken for a missing one: an actual rate of 0
    // replaces 480 and is pushed, while no data leaves 480 in place.
    std::vector<HandlerCase> cases = {
        {"target ratio: pushed, not stored", none, [](MainWindow &m) { m.slotRxTargetRatio(500); }, none, true},
        {"target ratio no data", none, [](MainWindow &m) { m.slotRxTargetRatio(noDataValue); }, none, false},
        {"actual ratio", none, [](MainWindow &m) { m.slotRxActualRatio(480); },
         R([](tsData &d, tsTxCanData &) { d.actualRatio = 480; }), true},
        {"actual ratio 0", R([](tsData &d, tsTxCanData &) { d.actualRatio = 480; }),
         [](MainWindow &m) { m.slotRxActualRatio(0); }, R([](tsData &d, tsTxCanData &) { d.actualRatio = 0; }), true},
        {"actual ratio no data keeps the last value", R([](tsData &d, tsTxCanData &) { d.actualRatio = 480; }),
         [](MainWindow &m) { m.slotRxActualRatio(noDataValue); }, none, false},
        {"calibration progress", none, [](MainWindow &m) { m.slotRxCalStatus(57); },
         R([](tsData &d, tsTxCanData &) { d.calStatus = 57; }), true},
        {"calibration progress no data", R([](tsData &d, tsTxCanData &) { d.calStatus = 57; }),
         [](MainWindow &m) { m.slotRxCalStatus(noDataValue); },
         R([](tsData &d, tsTxCanData &) { d.calStatus = noDataValue; }), true},
        {"calibration time", none, [](MainWindow &m) { m.slotRxCalTime(30); }, none, true},
        {"calibration time no data", none, [](MainWindow &m) { m.slotRxCalTime(noDataValue); }, none, false},
        {"calibration value", none, [](MainWindow &m) { m.slotRxCalValue(1234); },
         R([](tsData &d, tsTxCanData &) { d.calValue = 1234; }), true},
        {"calibration value no data", R([](tsData &d, tsTxCanData &) { d.calValue = 1234; }),
         [](MainWindow &m) { m.slotRxCalValue(-1); }, R([](tsData &d, tsTxCanData &) { d.calValue = -1; }), true},
        {"warm-up state", none, [](MainWindow &m) { m.slotRxSprayWarmUp(1); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarmUp = 1; }), true},
        {"warm-up time", none, [](MainWindow &m) { m.slotRxSprayWarmTime(300); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarmTime = 300; }), true},
        {"warm-up progress", R([](tsData &d, tsTxCanData &) { d.sprayWarmComp = 40; }),
         [](MainWindow &m) { m.slotRxSprayWarmComp(noDataValue); },
         R([](tsData &d, tsTxCanData &) { d.sprayWarmComp = noDataValue; }), true},
        {"speed Hz", none, [](MainWindow &m) { m.slotRxSpeedHz(300); },
         R([](tsData &d, tsTxCanData &) { d.speedHz = 300; }), true},
        {"speed m/min", none, [](MainWindow &m) { m.slotRxSpeedMmin(400); },
         R([](tsData &d, tsTxCanData &) { d.speedMmin = 400; }), true},
        {"flow Hz", none, [](MainWindow &m) { m.slotRxFlowHz(100); },
         R([](tsData &d, tsTxCanData &) { d.flowHz = 100; }), true},
        {"flow l/min", R([](tsData &d, tsTxCanData &) { d.flowLpm = 200; }),
         [](MainWindow &m) { m.slotRxFlowLpm(noDataValue); },
         R([](tsData &d, tsTxCanData &) { d.flowLpm = noDataValue; }), true},
        {"TS spray", none, [](MainWindow &m) { m.slotRxTsSpray(30); },
         R([](tsData &d, tsTxCanData &) { d.tsSpray = 30; }), true},
        {"spray valve", none, [](MainWindow &m) { m.slotRxSvSpray(20); },
         R([](tsData &d, tsTxCanData &) { d.svSpray = 20; }), true},
        {"mix valve", none, [](MainWindow &m) { m.slotRxSvMix(10); },
         R([](tsData &d, tsTxCanData &) { d.svMix = 10; }), true},
    };
    runCases(*app, cases);
}

namespace {

// A Qt message handler is a plain function pointer and cannot carry captured state, so the text
// has to go into a variable at this level.
QString lastDebug;
// Keeps only the newest message and ignores its type, so any Qt message printed between installing
// the handler and reading the variable replaces the one before.
void keepDebug(QtMsgType, const QMessageLogContext &, const QString &text) { lastDebug = text; }

}  // namespace

// Calls the handler once with a positive value, which must print nothing, and once with a negative
// one, which must print the bare number. The sign alone decides.
TEST_F(Supervision, ANegativeCalibrationValueIsWrittenToTheDebugOutput)
{
    app->quiet();
    lastDebug.clear();
    // The handler applies to the whole process, so the previous one is kept here and put back
    // before the last check. Otherwise messages from later tests would end up in lastDebug.
    QtMessageHandler previous = qInstallMessageHandler(keepDebug);
    w().slotRxCalValue(1234);
    EXPECT_EQ(lastDebug, QString());
    w().slotRxCalValue(-10);
    qInstallMessageHandler(previous);
    EXPECT_EQ(lastDebug, QString("-10"));
}

// ================================================================ real frames

// The implement's messages through the board's bus: QCanTap decodes them in
// the receive thread and the window's handlers run in the GUI thread.
TEST_F(Supervision, EveryMessageOfTheImplementReachesItsHandlers)
{
    app->quiet();
    // Each row sends one raw frame and lists all that may differ afterwards. Where the handler
    // tables call one slot at a time, these rows also cover the decoding and the combined effect
    // of the slots that one message feeds.
    struct Case {
        const char *name;
        canid_t id;
        const char *data;
        Records given;
        Records change;
        // A pointer to a member and not to a timer, because the table is written in terms of the
        // class and is applied to this test's window below.
        QTimer *MainWindow::*timeout;  // restarted by the message, or nullptr
    } cases[] = {
        {"ImplementControl", rxImplementControl, "E43920033412" "1BC4",
         [](tsData &d, tsTxCanData &) { d.errors[errMixEnable] = 1; },
         [](tsData &d, tsTxCanData &) {
             // MixEnable 0, MixOn 1, SprayEnable 2, ready 3 with on 1,
             // warning low 2, high 3, target 800, actual 4660, lamps
             // 3, 2, 1, 0, 0, 1, 0, 3.
             d.errors[errMixEnable] = 0;
             // Two-bit fields are read from the lowest bits up: 0xE4 gives 0, 1, 2, 3 and 0x39
             // gives 1, 2, 3, 0. The rates are low byte first, so 20 03 is 800 and 34 12 is
             // 0x1234, or 4660. In the lamp bytes 0x1B gives 3, 2, 1, 0 and 0xC4 gives 0, 1, 0, 3.
             d.mixState = 1;
             // Ready 3 is not a usable answer, so both spray faults are raised even though on says
             // 1.
             d.errors[errSprayOn] = 1;
             d.errors[errSprayReady] = 1;
             d.sprayState = noDataValue;
             d.errors[errSprayEnable] = 1;
             d.sprayWarnLow = 2;
             d.lowLAlarm = 1;
             d.sprayWarnHigh = 3;
             // Only the actual rate shows up in the record. The target of 800 in the same frame is
             // pushed but not stored, as the value handlers' table states.
             d.actualRatio = 4660;
             // Lamp 1 reports 2 and gets its fault. Lamps 0 and 7 report 3, which changes nothing,
             // so they are missing from this list.
             d.errors[errSpeedLed1] = 1;
             d.speedLed[2] = 1;
             d.speedLed[3] = 0;
             d.speedLed[4] = 0;
             d.speedLed[5] = 1;
             d.speedLed[6] = 0;
         },
         &MainWindow::timerRxImplementControl},
        {"WorkControl1 at its largest", rxWorkControl1, "FFFFFFFFFFFFFFFF", none,
         [](tsData &d, tsTxCanData &) {
             // The volume has 24 bits, so its largest value is 2^24 - 1 = 16777215, and the
             // distance fills 32 bits. The two lowest bits of the first byte are the reset's
             // reply; here they read 3, which changes neither the fault nor the request.
             d.chemPart = 16777215;
             d.distPart = 4294967295LL;
         },
         &MainWindow::timerRxWorkControl1},
        {"WorkControl1 reports the reset as failed", rxWorkControl1, "0A00000064000000",
         [](tsData &, tsTxCanData &t) { t.deletePartReq = 1; },
         [](tsData &d, tsTxCanData &t) {
             // The first byte, 0x0A, is binary 1010. Its two lowest bits give the reply 2, reset
             // failed, and the bits above give a volume of 2. The distance is 0x64, or 100. The
             // request ends through the reply although neither counter is at zero.
             d.errors[errDeletePart] = 1;
             t.deletePartReq = 0;
             d.chemPart = 2;
             d.distPart = 100;
         },
         &MainWindow::timerRxWorkControl1},
        {"WorkControl2 at zero ends the total reset", rxWorkControl2, "0000000000000000",
         [](tsData &, tsTxCanData &t) { t.deleteTotalReq = 1; },
         [](tsData &d, tsTxCanData &t) {
             // Both counters arrive in one frame but reach their handlers one after the other. The
             // request can end only at the second, when the first is already stored as 0.
             d.chemTotal = 0;
             d.discTotal = 0;
             t.deleteTotalReq = 0;
         },
         &MainWindow::timerRxWorkControl2},
        {"HoursCounter", rxHoursCounter, "D204000039300000", none,
         [](tsData &d, tsTxCanData &) {
             // Two 32-bit values, low byte first: D2 04 00 00 is 0x04D2, or 1234, and 39 30 00 00
             // is 0x3039, or 12345.
             d.totalHours = 1234;
             d.recyclHours = 12345;
         },
         &MainWindow::timerRxHoursCounter},
        {"Calibration1", rxCalibration1, "0637" "00001E00", none,
         [](tsData &d, tsTxCanData &) {
             // 0x06 is binary 0110: the lowest pair is mode 2, which is stored and raises its
             // fault, and the next pair is boot 1. The progress is 0x37, or 55.
             d.calMode = 2;
             d.errors[errCalMode] = 1;
             d.calBoot = 1;
             d.calStatus = 55;
         },
         nullptr},
        {"Calibration2", rxCalibration2, "D204", none, [](tsData &d, tsTxCanData &) { d.calValue = 1234; }, nullptr},
        {"LevelTimeout: alarm 2, then time-out 1", rxLevelTimeout, "181400", none,
         [](tsData &d, tsTxCanData &) { d.lowLAlarm = 1; }, &MainWindow::timerRxLevelTimeout},
        {"SprayWarmSeq", rxSprayWarmSeq, "012C014B", none,
         [](tsData &d, tsTxCanData &) {
             // After the state byte 01 come 2C 01, which is 0x012C or 300, low byte first, and 4B,
             // which is 75.
             d.sprayWarmUp = 1;
             d.sprayWarmTime = 300;
             d.sprayWarmComp = 75;
         },
         nullptr},
        {"EngineeringDiagnostic1", rxEngineeringDiagnostic1, "6400C8002C019001", none,
         [](tsData &d, tsTxCanData &) {
             // Four 16-bit values, low byte first: 64 00 is 100, C8 00 is 200, 2C 01 is 300 and 90
             // 01 is 400. Four different numbers make a swap of two fields visible.
             d.flowHz = 100;
             d.flowLpm = 200;
             d.speedHz = 300;
             d.speedMmin = 400;
         },
         &MainWindow::timerRxEngineeringDiagnostic1},
        {"EngineeringDiagnostic2", rxEngineeringDiagnostic2, "0A141E", none,
         [](tsData &d, tsTxCanData &) {
             d.svMix = 10;
             d.svSpray = 20;
             d.tsSpray = 30;
         },
         &MainWindow::timerRxEngineeringDiagnostic2},
        {"DM1 of the mix valve", rxDM1, "00FF3BF0E301FFFF",
         [](tsData &d, tsTxCanData &) { d.errors[errDm1Timeout] = 1; },
         [](tsData &d, tsTxCanData &) {
             // The trouble code number is spread over 3B, F0 and the top three bits of E3, which
             // are 7. Together they make 0x7F03B, or 520251. The low five bits of E3 are the FMI,
             // 3. A code that arrives also proves that DM1 is back, so the time-out fault goes
             // out.
             d.errors[errDm1Timeout] = 0;
             d.errors[errMixSvOutputFmi3] = 1;
         },
         &MainWindow::timerRxDM1},
        {"another source address", 0x18FFA083u, "E43920033412" "1BC4", none, none, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w().setDefaultData();
        c.given(w().stateData, w().txCanData);
        tsData state = w().stateData;
        tsTxCanData words = w().txCanData;
        c.change(state, words);
        // The copies are already taken here, so quiet() must leave both records as they are. A
        // change made by it would look like an effect of the frame.
        app->quiet();

        // The checks follow at once, so this relies on the frame having passed the receive thread
        // and its handlers having run by the time deliver() returns. The last row repeats the
        // first payload with another source address in the lowest byte of the identifier, and
        // nothing may change.
        app->deliver(c.id, c.data);

        EXPECT_EQ(describe(w().stateData), describe(state));
        EXPECT_EQ(describe(w().txCanData), describe(words));
        if (c.timeout) {
            QTimer *t = w().*c.timeout;
            EXPECT_TRUE(t->isActive());
            EXPECT_EQ(t->interval(), 2000);
        }
        // Checked after each frame, the two calibration messages included: receiving them must not
        // start their time-outs.
        EXPECT_FALSE(w().timerRxCalibration1->isActive());
        EXPECT_FALSE(w().timerRxCalibration2->isActive());
    }
}

// ================================================================ time-outs

TEST_F(Supervision, TimeOutsFeedNoDataToTheirMessagesHandlers)
{
    app->quiet();
    // Everything known and fine, a pending reset on both counters and a
    // pending clear of the warnings.
    auto known = [](tsData &d, tsTxCanData &t) {
        // The values differ from no data so that each loss shows in the comparison.
        d.actualRatio = 480;
        d.chemPart = 5;
        d.distPart = 6;
        d.chemTotal = 7;
        d.discTotal = 8;
        d.totalHours = 9;
        d.recyclHours = 10;
        d.mixState = 1;
        d.sprayState = 1;
        d.calMode = 1;
        d.calBoot = 1;
        d.calStatus = 60;
        d.calValue = 1234;
        for (auto &l : d.speedLed)
            l = 1;
        d.lowLAlarm = 1;
        // Both warnings are at 0 and a clear is pending. That is the combination in which another
        // 0 would end the request, so the ImplementControl row proves that losing the message does
        // not count as a 0.
        d.sprayWarnLow = 0;
        d.sprayWarnHigh = 0;
        d.sprayWarmUp = 1;
        d.sprayWarmTime = 20;
        d.sprayWarmComp = 30;
        d.speedHz = 1;
        d.speedMmin = 2;
        d.flowHz = 3;
        d.flowLpm = 4;
        d.tsSpray = 5;
        d.svSpray = 6;
        d.svMix = 7;
        // All requests are pending, so each row shows which one its time-out ends: the partial
        // reset, the total reset or none of them.
        t.deletePartReq = 1;
        t.deleteTotalReq = 1;
        t.clearSprayWarnReq = 1;
    };
    // The slots are called directly, without waiting for the timers. Each one passes no data to
    // its message's handlers, so the results match the no data rows of the earlier tables,
    // including which of them push.
    std::vector<HandlerCase> cases = {
        {"ImplementControl", known, [](MainWindow &m) { m.slotTimeoutImplementControlMsg(); },
         [](tsData &d, tsTxCanData &) {
             // The actual flow rate keeps its last value.
             d.mixState = noDataValue;
             // Losing the message raises both spray faults, while the drum only loses its state:
             // no data in slotRxMixOn leaves its fault flag alone.
             d.sprayState = noDataValue;
             d.errors[errSprayOn] = 1;
             d.errors[errSprayReady] = 1;
             d.sprayWarnLow = noDataValue;
             d.sprayWarnHigh = noDataValue;
             for (auto &l : d.speedLed)
                 l = noDataValue;
         },
         true},
        {"WorkControl1: the pending partial reset ends", known, [](MainWindow &m) { m.slotTimeoutWorkControl1Msg(); },
         [](tsData &d, tsTxCanData &t) {
             // Without the counters nobody can see whether the reset took effect, so the request
             // ends here without either of them having reached zero. WorkControl2 does the same
             // for the total reset.
             d.chemPart = noDataValue;
             d.distPart = noDataValue;
             t.deletePartReq = 0;
         },
         true},
        {"WorkControl2", known, [](MainWindow &m) { m.slotTimeoutWorkControl2Msg(); },
         [](tsData &d, tsTxCanData &t) {
             d.chemTotal = noDataValue;
             d.discTotal = noDataValue;
             t.deleteTotalReq = 0;
         },
         true},
        {"HoursCounter: stored without a push", known, [](MainWindow &m) { m.slotTimeoutHoursCountersMsg(); },
         [](tsData &d, tsTxCanData &) {
             d.totalHours = noDataValue;
             d.recyclHours = noDataValue;
         },
         false},
        {"LevelTimeout: the reserve alarm stays", known, [](MainWindow &m) { m.slotTimeoutLowLevelMsg(); }, none,
         true},
        {"EngineeringDiagnostic1", known, [](MainWindow &m) { m.slotTimeoutEngineeringDiagnostic1Msg(); },
         [](tsData &d, tsTxCanData &) { d.speedHz = d.speedMmin = d.flowHz = d.flowLpm = noDataValue; }, true},
        {"EngineeringDiagnostic2", known, [](MainWindow &m) { m.slotTimeoutEngineeringDiagnostic2Msg(); },
         [](tsData &d, tsTxCanData &) { d.tsSpray = d.svSpray = d.svMix = noDataValue; }, true},
        {"DM1: a fault, no push", known, [](MainWindow &m) { m.slotTimeoutDM1Msg(); },
         [](tsData &d, tsTxCanData &) { d.errors[errDm1Timeout] = 1; }, false},
        {"Calibration1", known, [](MainWindow &m) { m.slotTimeoutCalibration1Msg(); },
         [](tsData &d, tsTxCanData &) { d.calMode = d.calBoot = d.calStatus = noDataValue; }, true},
        {"Calibration2", known, [](MainWindow &m) { m.slotTimeoutCalibration2Msg(); },
         [](tsData &d, tsTxCanData &) { d.calValue = -1; }, true},
        {"SprayWarmSeq", known, [](MainWindow &m) { m.slotTimeoutSprayWarmSeqMsg(); },
         [](tsData &d, tsTxCanData &) { d.sprayWarmUp = d.sprayWarmTime = d.sprayWarmComp = noDataValue; }, true},
    };
    // LevelTimeout changes nothing and still pushes, which fits slotRxLowLTime pushing on no data.
    // DM1 is the opposite: it sets its fault and does not push.
    runCases(*app, cases);
}

// Reads the timers as start-up leaves them. quiet() is not called here, because the hold timers
// count as active in this table, while the DM1 tests find them stopped after quiet().
TEST_F(Supervision, TimersHaveTheirPeriodsAndTheCalibrationMessagesAreNotSupervised)
{
    struct Case {
        const char *name;
        QTimer *MainWindow::*timer;
        int interval;
        // Only the holds are single shot: each one ends a fault once. The others repeat, which
        // keeps transmissions going and makes a silent message time out again and again.
        bool singleShot;
        bool active;
    } cases[] = {
        {"tx ImplementControl", &MainWindow::timerTxImplementControl, 100, false, true},
        {"tx Calibration1", &MainWindow::timerTxCalibration1, 100, false, true},
        {"tx SprayWarmSeq", &MainWindow::timerTxSprayWarmSeq, 100, false, true},
        {"tx WorkCounter1", &MainWindow::timerTxWorkCounter1, 100, false, true},
        {"tx WorkCounter2", &MainWindow::timerTxWorkCounter2, 100, false, true},
        {"rx ImplementControl", &MainWindow::timerRxImplementControl, 2000, false, true},
        {"rx WorkControl1", &MainWindow::timerRxWorkControl1, 2000, false, true},
        {"rx WorkControl2", &MainWindow::timerRxWorkControl2, 2000, false, true},
        {"rx HoursCounter", &MainWindow::timerRxHoursCounter, 2000, false, true},
        {"rx LevelTimeout", &MainWindow::timerRxLevelTimeout, 2000, false, true},
        {"rx EngineeringDiagnostic1", &MainWindow::timerRxEngineeringDiagnostic1, 2000, false, true},
        {"rx EngineeringDiagnostic2", &MainWindow::timerRxEngineeringDiagnostic2, 2000, false, true},
        {"rx DM1", &MainWindow::timerRxDM1, 2000, false, true},
        {"rx Calibration1", &MainWindow::timerRxCalibration1, 2000, false, false},
        {"rx Calibration2", &MainWindow::timerRxCalibration2, 2000, false, false},
        {"hold mix valve", &MainWindow::timerHoldMixSv, 4000, true, true},
        {"hold spray valve", &MainWindow::timerHoldSpraySv, 4000, true, true},
        {"hold spray TS", &MainWindow::timerHoldSprayTs, 4000, true, true},
        {"poll calibration", &MainWindow::timerTaraturaPoll, 1000, false, true},
        {"poll warm-up", &MainWindow::timerRiscaldamentoPoll, 1000, false, true},
    };
    for (const Case &c : cases) {
        QTimer *t = w().*c.timer;
        EXPECT_EQ(t->interval(), c.interval) << c.name;
        EXPECT_EQ(t->isSingleShot(), c.singleShot) << c.name;
        EXPECT_EQ(t->isActive(), c.active) << c.name;
        // Qt's default coarse timers may be off by about 5 percent, which is 100 ms on a 2 s
        // time-out. The precise type keeps them to milliseconds, and the timing checks further
        // down count on that.
        EXPECT_EQ(t->timerType(), Qt::PreciseTimer) << c.name;
    }
}

// With no traffic at all, every supervised message times out after 2 s and
// keeps timing out; a message that comes back restarts its own time-out.
TEST_F(Supervision, WithoutTrafficEverySupervisedMessageTimesOutAndKeepsTimingOut)
{
    int dm1Timeouts = 0;
    // The fault flag stays at 1 after the first time-out and cannot show a second one, so the
    // timer's own signal is counted.
    QObject::connect(w().timerRxDM1, &QTimer::timeout, [&] { ++dm1Timeouts; });
    // DM1 has the same 2 s period as ImplementControl, so its flag serves as the sign that the
    // first round of time-outs has run.
    ASSERT_TRUE(spinUntil([&] { return w().stateData.errors[errDm1Timeout] == 1; }));
    // The default drum and spray states count as off, as the button tests show. No data in these
    // two fields is therefore the work of the time-out and not a leftover from start-up.
    EXPECT_EQ(w().stateData.mixState, noDataValue);
    EXPECT_EQ(w().stateData.sprayState, noDataValue);
    EXPECT_EQ(w().stateData.errors[errSprayOn], 1);
    EXPECT_EQ(w().stateData.errors[errSprayReady], 1);
    EXPECT_EQ(w().stateData.speedLed[0], noDataValue);
    // The time-out keeps the last actual rate, and none has been received, so the field still
    // holds its default of no data.
    EXPECT_EQ(w().stateData.actualRatio, noDataValue);
    EXPECT_EQ(w().stateData.lowLAlarm, 0);
    // The fault flag reaches the pages only with a later push.
    ASSERT_TRUE(spinUntil([&] { return dm1Timeouts >= 2; }));
    EXPECT_TRUE(w().timerRxImplementControl->isActive());

    // A DM1 of any content clears the fault.
    EXPECT_TRUE(restarts(w().timerRxDM1, [&] { app->deliver(rxDM1, "0000000000000000"); }));
    // A frame of zeros carries code 0 with FMI 0, which belongs to none of the valves. It still
    // counts as a sign of life.
    EXPECT_EQ(w().stateData.errors[errDm1Timeout], 0);
    // An ImplementControl restarts its own time-out.
    EXPECT_TRUE(restarts(w().timerRxImplementControl, [&] { app->deliver(rxImplementControl, "0500000000000000"); }));
    // The byte 0x05 is binary 0101: the enable field is 1 and the on field is 1, so the drum reads
    // as on again.
    EXPECT_EQ(w().stateData.mixState, 1);
    // No further DM1 follows the one above, so the fault has to come back. This shows that a
    // time-out works again after a recovery.
    ASSERT_TRUE(spinUntil([&] { return w().stateData.errors[errDm1Timeout] == 1; }));
}

// ================================================================ DM1 and the holds

TEST_F(Supervision, DM1TroubleCodesOfTheValveOutputsSetTheirFlagsWithoutAPush)
{
    app->quiet();
    // A code is recognised by number and FMI together. The numbers 520251, 520253 and 520255 count
    // only with FMI 3, 4 or 5. The last rows each miss on one of the two, for instance 520252,
    // which lies between two known numbers.
    struct Case {
        qint32 spn, fmi;
        int flag;  // -1: none
        // The one hold that must run after the call. With nullptr none of the three may be
        // running.
        QTimer *MainWindow::*hold;
    } cases[] = {
        {520251, 3, errMixSvOutputFmi3, &MainWindow::timerHoldMixSv},
        {520251, 4, errMixSvOutputFmi4, &MainWindow::timerHoldMixSv},
        {520251, 5, errMixSvOutputFmi5, &MainWindow::timerHoldMixSv},
        {520253, 3, errSpraySvOutputFmi3, &MainWindow::timerHoldSpraySv},
        {520253, 4, errSpraySvOutputFmi4, &MainWindow::timerHoldSpraySv},
        {520253, 5, errSpraySvOutputFmi5, &MainWindow::timerHoldSpraySv},
        {520255, 3, errSprayTsOutputFmi3, &MainWindow::timerHoldSprayTs},
        {520255, 4, errSprayTsOutputFmi4, &MainWindow::timerHoldSprayTs},
        {520255, 5, errSprayTsOutputFmi5, &MainWindow::timerHoldSprayTs},
        {520251, 2, -1, nullptr},
        {520253, 6, -1, nullptr},
        {520252, 3, -1, nullptr},
        {0, 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.spn) + " " + std::to_string(c.fmi));
        w().setDefaultData();
        // Stops the hold started by the previous row; if it were still running, the loop over the
        // holds below would find one too many.
        app->quiet();
        // Set in each row, so that codes of no interest also have to prove that they clear the
        // time-out fault.
        w().stateData.errors[errDm1Timeout] = 1;
        app->markUnpushed();
        tsData state = w().stateData;
        state.errors[errDm1Timeout] = 0;
        if (c.flag >= 0)
            state.errors[c.flag] = 1;

        w().slotRxDM1_error(c.spn, c.fmi);

        EXPECT_EQ(describe(w().stateData), describe(state));
        EXPECT_FALSE(app->pushedSinceMark());
        EXPECT_TRUE(w().timerRxDM1->isActive());
        for (auto hold : {&MainWindow::timerHoldMixSv, &MainWindow::timerHoldSpraySv, &MainWindow::timerHoldSprayTs})
            EXPECT_EQ((w().*hold)->isActive(), hold == c.hold);
    }
}

// Sets every flag and lets one hold slot run. Only three flags may fall, so a slot that also
// cleared another valve's fault or the time-out fault would be caught.
TEST_F(Supervision, EachHoldClearsItsOwnThreeFlagsOnly)
{
    app->quiet();
    struct Case {
        void (MainWindow::*slot)();
        // The flag for FMI 3. The test takes this one and the two after it, so the FMI 3, 4 and 5
        // flags of a valve have to stay next to each other and in that order.
        int first;
    } cases[] = {
        {&MainWindow::slotClearMixSVSolenoidValveOutputError, errMixSvOutputFmi3},
        {&MainWindow::slotClearSpraySVSolenoidValveOutputError, errSpraySvOutputFmi3},
        {&MainWindow::slotClearSprayTSSolenoidValveOutputError, errSprayTsOutputFmi3},
    };
    for (const Case &c : cases) {
        w().setDefaultData();
        for (int i = 0; i < numErrors; ++i)
            w().stateData.errors[i] = 1;
        app->markUnpushed();
        tsData state = w().stateData;
        state.errors[c.first] = state.errors[c.first + 1] = state.errors[c.first + 2] = 0;
        (w().*c.slot)();
        EXPECT_EQ(describe(w().stateData), describe(state)) << c.first;
        EXPECT_FALSE(app->pushedSinceMark());
    }
}

// A spray valve code holds its flags for 4 s after the last repetition; a
// code of the same valve with another FMI restarts the same hold.
TEST_F(Supervision, AValveFaultStaysWhileRepeatedAndClearsFourSecondsAfterTheLast)
{
    app->quiet();
    // All three FMI flags of the valve share this one timer. That is why a code with another FMI
    // extends the flags already set.
    QTimer *hold = w().timerHoldSpraySv;
    ASSERT_FALSE(hold->isActive());
    app->deliver(rxDM1, "00FF3DF0E4" "01FFFF");  // 520253, FMI 4
    EXPECT_EQ(w().stateData.errors[errSpraySvOutputFmi4], 1);
    ASSERT_TRUE(hold->isActive());

    // Once a good part of the hold has run, FMI 3 of the same valve.
    ASSERT_TRUE(spinUntil([&] { return hold->remainingTime() < 2500; }));
    EXPECT_EQ(w().stateData.errors[errSpraySvOutputFmi4], 1);
    EXPECT_TRUE(restarts(hold, [&] { app->deliver(rxDM1, "00FF3DF0E3" "01FFFF"); }));
    EXPECT_EQ(w().stateData.errors[errSpraySvOutputFmi3], 1);
    // The older flag is still set although its own code was not repeated: it now waits for the
    // restarted hold together with the new one.
    EXPECT_EQ(w().stateData.errors[errSpraySvOutputFmi4], 1);

    // The time left is read just before the clock starts. The 10 ms allowed below cover the gap
    // between the two readings and the rounding to whole milliseconds.
    const int left = hold->remainingTime();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(spinUntil([&] { return w().stateData.errors[errSpraySvOutputFmi3] == 0; }));
    // Timers never fire early.
    EXPECT_GE(since.elapsed(), left - 10);
    // Both flags fall in the same call, so FMI 4 must already be clear when FMI 3 is seen to
    // clear.
    EXPECT_EQ(w().stateData.errors[errSpraySvOutputFmi4], 0);
    EXPECT_EQ(w().stateData.errors[errSpraySvOutputFmi5], 0);
}

// ================================================================ transmission

TEST_F(Supervision, ImplementControlGoesOutEvery100MsWithTheCommandWords)
{
    app->quiet();
    w().txCanData.tamburoCmd = 1;
    w().txCanData.additivoCmd = 1;
    w().txCanData.clearSprayWarnReq = 1;
    w().txCanData.portataDesiderata = 800;
    // Throws away frames sent before the words were set; one of those would carry the old content.
    app->bus().drain();
    can_frame f;
    // This first frame only lines the clock up with a transmission. The ten that follow are
    // checked and timed.
    ASSERT_TRUE(app->next({txImplementControl}, &f));
    QElapsedTimer t;
    t.start();
    const int frames = 10;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(app->next({txImplementControl}, &f));
        // The drum command is 01 and the additive command 10 in the first byte, giving 11. The
        // clear request is 40 in the second byte. The rate 800 is 0x0320 and goes out as 20 03.
        EXPECT_EQ(simcan::describe(f), "18FFA0C8 [8] 11 40 20 03 00 00 00 00");
    }
    // Ten periods of 100 ms (the timer keeps its phase, so only a late
    // first frame can shorten the span).
    EXPECT_GE(t.elapsed(), frames * 100 - 100);
}

// Walks from the working page to the calibration wait page, on to the warm-up wait page and back.
// One request has to stop as the other starts, without a visit to the working page in between, and
// neither may go on after the return.
TEST_F(Supervision, CalibrationAndWarmUpRequestsGoOutOnlyWhileTheirWaitPageIsShown)
{
    app->quiet();
    const std::vector<canid_t> both = {txCalibration1, txSprayWarmSeq};
    EXPECT_EQ(app->during(5, both), std::vector<std::string>());

    w().slowShowAttresaTaraturaPage();
    app->quiet();
    // The single 01 in the first byte is the request. The identifier starts with 0C and not 18 as
    // in the other messages, which in J1939 terms is priority 3 instead of 6.
    const std::string cal = "0CFFB0C8 [5] 01 00 00 00 00";
    EXPECT_EQ(app->during(5, both), std::vector<std::string>(5, cal));
    // The request word is on only during the transmission.
    EXPECT_EQ(w().txCanData.calibrationReq, 0);

    w().slowShowAttresaRiscaldamentoPage();
    app->quiet();
    const std::string warm = "18FFC1C8 [4] 01 00 00 00";
    EXPECT_EQ(app->during(5, both), std::vector<std::string>(5, warm));
    // Like the calibration word, this one has to be back at 0 between transmissions, so it cannot
    // be used to tell whether a warm-up is being requested.
    EXPECT_EQ(w().txCanData.sprayWarmReq, 0);

    w().slowShowSchermataDiLavoroPage();
    EXPECT_EQ(app->during(5, both), std::vector<std::string>());
}

// Follows both resets from the button to the implement's confirmation. The partial and the total
// request start and end independently, and each is repeated in every period until its own two
// counters read zero.
TEST_F(Supervision, CounterResetsGoOutUntilTheImplementReportsZero)
{
    app->quiet();
    const std::vector<canid_t> resets = {txWorkCounter1, txWorkCounter2};
    // Counters running: volume 5 (bits 2..25 of bytes 0..3), distance 1000.
    app->deliver(rxWorkControl1, "14000000E8030000");
    app->deliver(rxWorkControl2, "14000000E8030000");
    app->quiet();
    // Running counters alone must not cause a reset; the messages stay off the bus until a slot is
    // called.
    EXPECT_EQ(app->during(3, resets), std::vector<std::string>());

    w().slotDeletePart();
    EXPECT_EQ(app->during(3, resets), std::vector<std::string>(3, "18FFA1C8 [1] 01"));
    w().slotDeleteTotal();
    // With both requests pending, each period carries WorkCounter1 and then WorkCounter2. The
    // comparison includes this order.
    EXPECT_EQ(app->during(2, resets),
              (std::vector<std::string>{"18FFA1C8 [1] 01", "18FFA2C8 [1] 01", "18FFA1C8 [1] 01", "18FFA2C8 [1] 01"}));

    // Partial counters at zero (volume in bits 2..25, distance in bytes 4..7).
    app->deliver(rxWorkControl1, "0000000000000000");
    app->quiet();
    // The partial request has ended and the total one continues, so a zero in WorkControl1 must
    // not touch the other request.
    EXPECT_EQ(app->during(3, resets), std::vector<std::string>(3, "18FFA2C8 [1] 01"));
    // The total volume is zero but the distance is not: still pending.
    app->deliver(rxWorkControl2, "0000000001000000");
    app->quiet();
    // The distance is 1 here, the smallest value that still counts. One counter at zero is not
    // enough.
    EXPECT_EQ(app->during(2, resets), std::vector<std::string>(2, "18FFA2C8 [1] 01"));
    app->deliver(rxWorkControl2, "0000000000000000");
    app->quiet();
    EXPECT_EQ(app->during(3, resets), std::vector<std::string>());
}

// ================================================================ commands

TEST_F(Supervision, DrumAndAdditiveButtonsSwitchOnFromOffAndOffFromAnyOtherState)
{
    app->quiet();
    // Each row is one press of a button. Only a state of off without a fault switches on. On,
    // unknown or a fault on the enable or on signal all give 0, so in doubt a press switches off.
    struct Case {
        const char *name;
        std::function<void(tsData &)> given;
        void (MainWindow::*slot)();
        qint32 tsTxCanData::*word;
        qint32 expected;
    } cases[] = {
        {"drum off", [](tsData &) {}, &MainWindow::slotPushButtonTamburoClicked, &tsTxCanData::tamburoCmd, 1},
        {"drum on", [](tsData &d) { d.mixState = 1; }, &MainWindow::slotPushButtonTamburoClicked,
         &tsTxCanData::tamburoCmd, 0},
        {"drum unknown", [](tsData &d) { d.mixState = noDataValue; }, &MainWindow::slotPushButtonTamburoClicked,
         &tsTxCanData::tamburoCmd, 0},
        {"drum off, enable fault", [](tsData &d) { d.errors[errMixEnable] = 1; },
         &MainWindow::slotPushButtonTamburoClicked, &tsTxCanData::tamburoCmd, 0},
        {"drum off, on fault", [](tsData &d) { d.errors[errMixOn] = 1; }, &MainWindow::slotPushButtonTamburoClicked,
         &tsTxCanData::tamburoCmd, 0},
        {"additive off", [](tsData &) {}, &MainWindow::slotPushButtonAdditivoClicked, &tsTxCanData::additivoCmd, 1},
        {"additive on, not ready", [](tsData &d) { d.sprayState = 2; }, &MainWindow::slotPushButtonAdditivoClicked,
         &tsTxCanData::additivoCmd, 0},
        {"additive ready", [](tsData &d) { d.sprayState = 1; }, &MainWindow::slotPushButtonAdditivoClicked,
         &tsTxCanData::additivoCmd, 0},
        {"additive unknown", [](tsData &d) { d.sprayState = noDataValue; },
         &MainWindow::slotPushButtonAdditivoClicked, &tsTxCanData::additivoCmd, 0},
        {"additive off, enable fault", [](tsData &d) { d.errors[errSprayEnable] = 1; },
         &MainWindow::slotPushButtonAdditivoClicked, &tsTxCanData::additivoCmd, 0},
        {"additive off, on fault", [](tsData &d) { d.errors[errSprayOn] = 1; },
         &MainWindow::slotPushButtonAdditivoClicked, &tsTxCanData::additivoCmd, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w().setDefaultData();
        c.given(w().stateData);
        // The word starts at the opposite of the expected value: at 0 if 1 is expected and at 1 if
        // 0 is. A slot that wrote nothing could not pass.
        w().txCanData.*c.word = 1 - c.expected;
        app->markUnpushed();
        // A press changes the command only. The drum and spray states stay as they are until the
        // implement reports a change, which is why nothing is pushed either.
        const tsData state = w().stateData;
        (w().*c.slot)();
        EXPECT_EQ(w().txCanData.*c.word, c.expected);
        EXPECT_EQ(describe(w().stateData), describe(state));
        EXPECT_FALSE(app->pushedSinceMark());
    }

    // The additive switched on from off, as the implement sees it.
    w().setDefaultData();
    w().slotPushButtonAdditivoClicked();
    can_frame f;
    app->bus().drain();
    ASSERT_TRUE(app->next({txImplementControl}, &f));
    // Only the additive bit is set. The drum bit would add 01, but the defaults restored above
    // have cleared its word.
    EXPECT_EQ(f.data[0], 0x10);
}

// Each slot may switch on exactly one word. The whole record of words is compared, so a slot that
// also set a neighbour's request would fail.
TEST_F(Supervision, RequestSlotsSetTheirWordsWithoutAPush)
{
    app->quiet();
    struct Case {
        void (MainWindow::*slot)();
        qint32 tsTxCanData::*word;
    } cases[] = {
        {&MainWindow::slotDeletePart, &tsTxCanData::deletePartReq},
        {&MainWindow::slotDeleteTotal, &tsTxCanData::deleteTotalReq},
        {&MainWindow::slotClearSprayWarn, &tsTxCanData::clearSprayWarnReq},
        {&MainWindow::slotRequestStartTaratura, &tsTxCanData::calibrationReq},
    };
    for (const Case &c : cases) {
        w().setDefaultData();
        app->markUnpushed();
        tsTxCanData words = w().txCanData;
        words.*c.word = 1;
        (w().*c.slot)();
        EXPECT_EQ(describe(w().txCanData), describe(words));
        EXPECT_FALSE(app->pushedSinceMark());
    }
}

// One call updates four places: the state, the command word, the file and the pages. The first two
// and the pages get the clamped rate, the file gets the rate as it was asked for.
TEST_F(Supervision, ANewDesiredRateIsClampedSentStoredAsRequestedAndPushed)
{
    app->quiet();
    struct Case {
        // 900 is cut to the SI limit of 800, and 800 itself passes. There is no lower limit, so
        // -30 is kept in the records as it is.
        qint32 requested, kept;
    } cases[] = {{900, 800}, {800, 800}, {650, 650}, {0, 0}, {-30, -30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        app->markUnpushed();
        w().slotNewPortataDesiderata(c.requested);
        EXPECT_EQ(w().stateData.portataDesiderata, c.kept);
        EXPECT_EQ(w().txCanData.portataDesiderata, c.kept);
        // For a request of 900 the file reads 900 while the records hold 800. The clamp is applied
        // again at the next start, so the stored number may exceed the limit.
        EXPECT_EQ(readText("/opt/targetRatio.txt"), QString::number(c.requested) + "\n");
        EXPECT_TRUE(app->pushedSinceMark());
        EXPECT_EQ(w().schermataDiLavoroPage->pageTsData.portataDesiderata, c.kept);
    }
    // The table ended with -30, so a rate above the limit is set once more to see what the
    // implement receives. The draining below drops frames that still carry the earlier rate.
    w().slotNewPortataDesiderata(900);
    can_frame f;
    app->bus().drain();
    ASSERT_TRUE(app->next({txImplementControl}, &f));
    // 20 03 is 0x0320, or 800: the clamped rate goes on the bus, not the 900 that was requested.
    // The command bytes are zero because no button was pressed.
    EXPECT_EQ(simcan::describe(f), "18FFA0C8 [8] 00 00 20 03 00 00 00 00");
}

// Rates stay in SI hundredths even in US units; only the limit differs. 8 qt/yd is 8 x 0.946353 /
// 0.9144, about 8.28 l/m, and the limit in use is the stepped value 8.30.
TEST(DesiredRate, InUsUnitsTheLimitIsEightQuartsPerYardInSiHundredths)
{
    // Has to be written before App is constructed, so that the window starts in US units and takes
    // their limit.
    writeText("/opt/unit.cfg", "US\n");
    App app;
    app.quiet();
    struct Case {
        qint32 requested, kept;
    } cases[] = {{900, 830}, {831, 830}, {830, 830}, {820, 820}};
    for (const Case &c : cases) {
        app.w().slotNewPortataDesiderata(c.requested);
        EXPECT_EQ(app.w().stateData.portataDesiderata, c.kept) << c.requested;
        EXPECT_EQ(app.w().txCanData.portataDesiderata, c.kept) << c.requested;
        EXPECT_EQ(readText("/opt/targetRatio.txt"), QString::number(c.requested) + "\n");
    }
}
