// tapmon: QCanTap on the board, for tests that run it beside the simulated
// implement. Prints every signal as one line, in the order in which the
// GUI thread receives them. Commands on standard input:
//   tx MESSAGE [WORD=VALUE]...   encode and send one command message
//                                (ImplementControl, Calibration1,
//                                SprayWarmSeq, WorkCounter1, WorkCounter2;
//                                words as in tsTxCanData), prints
//                                "tx MESSAGE -> RESULT"
//   quit
#include "QCanTap.h"
#include "tap_recorder.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// One event loop in the main thread serves both directions. Signals recorded from the tap are
// printed by the recorder's callback, while a notifier on standard input collects bytes into lines
// and passes each to command(). That function fills a tsTxCanData by word name, picks an encoder
// by message name and prints its result. Both paths write through print() in the same thread, so
// their lines do not mix.
void print(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    // Output to a pipe is normally block buffered, so without the flush a waiting test would not
    // see the line yet.
    std::fflush(stdout);
}

bool set_word(tsTxCanData *w, const std::string &name, int value)
{
    // Pointers to members let a name from the input select the field; an unknown name leaves *w
    // untouched.
    const std::map<std::string, int32_t tsTxCanData::*> words = {
        {"tamburoCmd", &tsTxCanData::tamburoCmd},
        {"additivoCmd", &tsTxCanData::additivoCmd},
        {"deletePartReq", &tsTxCanData::deletePartReq},
        {"deleteTotalReq", &tsTxCanData::deleteTotalReq},
        {"portataDesiderata", &tsTxCanData::portataDesiderata},
        {"calibrationReq", &tsTxCanData::calibrationReq},
        {"calibrationParam", &tsTxCanData::calibrationParam},
        {"sprayWarmReq", &tsTxCanData::sprayWarmReq},
        {"sprayWarmParam", &tsTxCanData::sprayWarmParam},
        {"clearSprayWarnReq", &tsTxCanData::clearSprayWarnReq},
    };
    auto it = words.find(name);
    if (it == words.end())
        return false;
    w->*(it->second) = value;
    return true;
}

void command(QCanTap *tap, const std::string &line)
{
    std::istringstream in(line);
    std::string verb, message;
    in >> verb;
    if (verb == "quit") {
        // This only asks the event loop to end, so complete lines already read after "quit" still
        // run.
        QCoreApplication::quit();
        return;
    }
    if (verb != "tx" || !(in >> message)) {
        print("error: " + line);
        return;
    }
    // Words not named on the line are sent as 0; nothing carries over from an earlier command.
    tsTxCanData words = {};
    for (std::string kv; in >> kv;) {
        auto eq = kv.find('=');
        // For "portataDesiderata=120", eq is 17, the name is the first 17 characters and atoi
        // reads "120". A bad word rejects the whole line before anything is sent.
        if (eq == std::string::npos || !set_word(&words, kv.substr(0, eq), std::atoi(kv.c_str() + eq + 1))) {
            print("error: " + line);
            return;
        }
    }
    const std::map<std::string, int (QCanTap::*)(tsTxCanData)> encoders = {
        {"ImplementControl", &QCanTap::TxCanImplementControlMsg},
        {"Calibration1", &QCanTap::TxCanCalibration1Msg},
        {"SprayWarmSeq", &QCanTap::TxCanSprayWarmSeqMsg},
        {"WorkCounter1", &QCanTap::TxCanWorkCounter1Msg},
        {"WorkCounter2", &QCanTap::TxCanWorkCounter2Msg},
    };
    auto it = encoders.find(message);
    if (it == encoders.end()) {
        print("error: " + line);
        return;
    }
    // Cleared so that the text printed for a negative result cannot come from an older failure.
    errno = 0;
    int r = (tap->*(it->second))(words);
    print("tx " + message + " -> " + std::to_string(r) + (r < 0 ? std::string(" ") + std::strerror(errno) : ""));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCanTap tap;
    TapRecorder recorder(&tap);
    recorder.onRecord = [&recorder](const QString &line) {
        print(line.toStdString());
        // The line is already printed, so dropping it keeps the list from growing for as long as
        // the program runs.
        recorder.clear();
    };

    std::string pending;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[512];
        ssize_t n = read(0, buf, sizeof buf);
        // At end of input the descriptor stays readable and the notifier would fire without pause,
        // so it is switched off. Signals go on being printed.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        // A read may end mid-line or hold several lines. After "tx Work" and then
        // "Counter1\nquit\n", two commands run; an unfinished tail waits in pending.
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            command(&tap, pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    });

    // Started last, once the callback and the notifier are in place.
    tap.start(QThread::InheritPriority);
    return app.exec();
}
