// bench_gui_trace: the operator application as the program builds it
// (MainWindow with its pages, full screen, Qt's own event dispatcher), with
// an application object that times every event the GUI thread dispatches.
// It tells where the time goes between the moment a tick of the 100 ms
// ImplementControl timer falls due and the moment the GUI thread
// dispatches it.
//
// The timers are precise, so the ticks fall due exactly 100 ms apart: a
// tick's due time is taken as the phase's earliest dispatch less a whole
// number of periods, and its lateness is its dispatch less that due time.
// For every tick dispatched more than 0.3 ms late, the events the GUI
// thread dispatched between its due time and its dispatch are added up by
// kind; what is left of the lateness is time in which the GUI thread
// dispatched nothing (waking up, or not running at all).
//
// SIGUSR2 starts a phase, SIGUSR1 ends it: its summary goes to standard
// output, ending with "(end of phase N)". Run by bench_app in place of
// mzrviewer:
//   bench_app --only cadence --viewer build/bench/app/bench_gui_trace --trace
#include "logicaldpi.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const double kPeriodUs = 100000;
const double kLateUs = 300;

double nowUs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Dispatch {
    double start, end;
    int kind;
};

class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;

    // The tick timer (MainWindow's first 100 ms repeating timer, that of
    // ImplementControl) and the kinds of event told apart.
    QObject *tick = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        // Classified before the dispatch: it may delete the receiver.
        const int kind = classify(receiver, event);
        const double start = nowUs();
        const bool r = QApplication::notify(receiver, event);
        const double end = nowUs();
        --depth_;
        if (receiver == tick && event->type() == QEvent::Timer)
            ticks_.push_back(start);
        dispatches_.push_back(Dispatch{start, end, kind});
        return r;
    }

    // The phase's summary, then a new phase.
    void report(const std::string &phase)
    {
        std::printf("\n### GUI thread, %s: %zu ticks\n", phase.c_str(), ticks_.size());
        if (ticks_.size() < 2) {
            std::printf("\n(end of %s)\n", phase.c_str());
            std::fflush(stdout);
            clear();
            return;
        }
        // Due times: the ticks' phase, from the earliest dispatch (each
        // tick's offset from the first, folded into half a period either
        // side).
        const double first = ticks_.front();
        double phase0 = 0;
        for (double t : ticks_) {
            double offset = std::fmod(t - first, kPeriodUs);
            if (offset > kPeriodUs / 2)
                offset -= kPeriodUs;
            phase0 = std::min(phase0, offset);
        }
        std::vector<double> lateness;
        std::map<int, double> lateWork;  // kind -> microseconds, over the late ticks
        std::map<int, int> lateCount;
        double idleLate = 0, workLate = 0;
        int late = 0;
        for (double t : ticks_) {
            const double k = std::floor((t - first - phase0) / kPeriodUs + 0.5);
            const double due = first + phase0 + k * kPeriodUs;
            const double l = t - due;
            lateness.push_back(l);
            if (l <= kLateUs)
                continue;
            ++late;
            double work = 0;
            std::map<int, bool> seen;
            // The dispatches follow one another: the first that ends after
            // the due time, then on until the tick's own.
            auto d = std::lower_bound(dispatches_.begin(), dispatches_.end(), due,
                                      [](const Dispatch &x, double v) { return x.end <= v; });
            for (; d != dispatches_.end() && d->start < t; ++d) {
                const double part = std::min(d->end, t) - std::max(d->start, due);
                lateWork[d->kind] += part;
                work += part;
                if (!seen[d->kind]) {
                    seen[d->kind] = true;
                    ++lateCount[d->kind];
                }
            }
            workLate += work;
            idleLate += l - work;
        }
        std::sort(lateness.begin(), lateness.end());
        auto at = [&](const std::vector<double> &v, double q) {
            return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
        };
        std::printf("\nlateness of the tick's dispatch, ms: p50 %.3f, p99 %.3f, max %.3f; %d of %zu ticks later than "
                    "%.1f ms\n",
                    at(lateness, 0.5) / 1000, at(lateness, 0.99) / 1000, lateness.back() / 1000, late, ticks_.size(),
                    kLateUs / 1000);
        if (late > 0) {
            std::printf("\nwhat the late ticks waited for, ms a late tick (and in how many of them):\n\n"
                        "| the GUI thread's work, by kind | ms | ticks |\n|---|---|---|\n");
            std::vector<std::pair<double, int>> order;
            for (const auto &w : lateWork)
                order.push_back({-w.second, w.first});
            std::sort(order.begin(), order.end());
            for (const auto &o : order)
                std::printf("| %s | %.3f | %d |\n", kindName(o.second).c_str(), -o.first / 1000 / late,
                            lateCount[o.second]);
            std::printf("| all the GUI thread's work | %.3f | |\n| nothing dispatched (waking, not running) | %.3f "
                        "| |\n",
                        workLate / 1000 / late, idleLate / 1000 / late);
        }
        // How long each kind of dispatch takes, over the whole phase.
        std::map<int, std::vector<double>> durations;
        for (const Dispatch &d : dispatches_)
            durations[d.kind].push_back(d.end - d.start);
        std::printf("\nevery dispatch of the phase, by kind, ms:\n\n| kind | count | p50 | p99 | max | total |\n"
                    "|---|---|---|---|---|---|\n");
        for (auto &k : durations) {
            std::vector<double> &v = k.second;
            std::sort(v.begin(), v.end());
            double total = 0;
            for (double x : v)
                total += x;
            if (total < 1000 && v.back() < kLateUs)
                continue;  // nothing of note
            std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.1f |\n", kindName(k.first).c_str(), v.size(),
                        at(v, 0.5) / 1000, at(v, 0.99) / 1000, v.back() / 1000, total / 1000);
        }
        std::printf("\n(end of %s)\n", phase.c_str());
        std::fflush(stdout);
        clear();
    }

    // A new phase, without a summary of the last.
    void clear()
    {
        dispatches_.clear();
        ticks_.clear();
    }

private:
    int classify(QObject *receiver, QEvent *event)
    {
        const std::string cls = receiver->metaObject()->className();
        const int type = static_cast<int>(event->type());
        if (type == QEvent::Timer) {
            if (receiver == tick)
                return kindOf("the ImplementControl tick");
            if (const QTimer *t = qobject_cast<const QTimer *>(receiver)) {
                const QObject *p = t->parent();
                if (t->interval() == 100)
                    return kindOf("the other command timers (100 ms)");
                if (t->interval() == 200 && p != nullptr)
                    return kindOf(std::string("refresh of ") + p->metaObject()->className() + " (200 ms)");
                return kindOf("timer " + std::to_string(t->interval()) + " ms of " +
                              (p ? p->metaObject()->className() : "none"));
            }
            return kindOf("timer event of " + cls);
        }
        if (type == QEvent::MetaCall) {
            // The decoded CAN values reach MainWindow's slots as queued
            // calls to MainWindow itself or to a plain object of it.
            const QObject *p = receiver->parent();
            const bool values = cls == "MainWindow" || (cls == "QObject" && p != nullptr &&
                                                        std::string(p->metaObject()->className()) == "MainWindow");
            return kindOf(values ? "queued calls of the CAN values" : "queued call to " + cls);
        }
        if (type == QEvent::UpdateRequest)
            return kindOf(receiver->isWidgetType() ? "painting (" + cls + ")" : "update of " + cls);
        if (type == QEvent::SockAct)
            return kindOf("socket of " + cls);
        return kindOf("event " + std::to_string(type) + " of " + cls);
    }

    int kindOf(const std::string &name)
    {
        auto it = kinds_.find(name);
        if (it != kinds_.end())
            return it->second;
        const int k = static_cast<int>(names_.size());
        names_.push_back(name);
        kinds_[name] = k;
        return k;
    }

    std::string kindName(int k) const { return names_[static_cast<size_t>(k)]; }

    int depth_ = 0;
    std::vector<Dispatch> dispatches_;
    std::vector<double> ticks_;
    std::map<std::string, int> kinds_;
    std::vector<std::string> names_;
};

int phaseSignal[2] = {-1, -1};

// SIGUSR1 ends a phase with its summary, SIGUSR2 starts one afresh.
void onPhaseSignal(int sig)
{
    const char c = sig == SIGUSR1 ? 1 : 2;
    if (write(phaseSignal[1], &c, 1) < 0) {
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // As mzrviewer's main starts.
    logicalDpi::fix();
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    TracingApplication app(argc, argv);
    logicalDpi::check();
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));

    MainWindow w;
    w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w.showMaximized();
    for (QObject *child : w.children()) {
        const QTimer *t = qobject_cast<const QTimer *>(child);
        if (t != nullptr && t->interval() == 100 && !t->isSingleShot()) {
            app.tick = child;
            break;
        }
    }
    if (app.tick == nullptr) {
        std::fprintf(stderr, "bench_gui_trace: no 100 ms timer in MainWindow\n");
        return 1;
    }

    if (pipe(phaseSignal) != 0)
        return 1;
    int phase = 0;
    QSocketNotifier phases(phaseSignal[0], QSocketNotifier::Read);
    QObject::connect(&phases, &QSocketNotifier::activated, [&] {
        char c;
        if (read(phaseSignal[0], &c, 1) != 1)
            return;
        if (c == 1)
            app.report("phase " + std::to_string(++phase));
        else
            app.clear();
    });
    struct sigaction sa = {};
    sa.sa_handler = onPhaseSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    return app.exec();
}
