// The test as the terminal on a board's bus, from outside the board: a
// simcan::Node that decodes every frame with QCanTap's own decoder and
// sends the terminal's command messages every 100 ms, as the main window
// does.
#pragma once

#include "QCanTap.h"
#include "board.h"
#include "node.h"
#include "tap_recorder.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TerminalPeer {
public:
    using Clock = std::chrono::steady_clock;

    explicit TerminalPeer(const std::string &board) : node_(board), recorder_(&decoder_, Qt::DirectConnection)
    {
        recorder_.onRecord = [this](const QString &line) { note(line.toStdString()); };
    }

    // What the terminal sends every 100 ms while `talking`.
    bool talking = false;
    tsTxCanData words = {};
    bool calibrating = false;
    bool warming = false;

    // Runs the bus until the predicate holds; false when the limit passed.
    bool until(const std::function<bool()> &done, int limit_ms = simboard::wait_limit_ms())
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            step(deadline);
        }
        return true;
    }
    void run_for(int ms)
    {
        until([] { return false; }, ms);
    }

    // The arguments of the last emission of a signal ("1", "1,3"); for
    // signalRxSpeedLed per lamp: "signalRxSpeedLed3".
    std::string last(const std::string &signal) const
    {
        auto it = last_.find(signal);
        return it == last_.end() ? std::string() : it->second;
    }
    long long value(const std::string &signal) const
    {
        std::string v = last(signal);
        return v.empty() ? -1 : std::stoll(v);
    }
    bool has(const std::string &signal) const { return last_.count(signal) != 0; }
    void forget() { last_.clear(); }

    // When each identifier (flags included) arrived, and on which interface.
    std::map<canid_t, std::vector<Clock::time_point>> arrivals;
    std::vector<int> interfaces;
    std::vector<can_frame> frames;

    simcan::Node &node() { return node_; }

private:
    void note(const std::string &line)
    {
        auto open = line.find('(');
        std::string name = line.substr(0, open);
        std::string args = line.substr(open + 1, line.size() - open - 2);
        if (name == "signalRxSpeedLed") {
            auto comma = args.find(',');
            last_[name + args.substr(0, comma)] = args.substr(comma + 1);
        } else {
            last_[name] = args;
        }
    }

    void step(Clock::time_point deadline)
    {
        Clock::time_point now = Clock::now();
        if (now >= next_tx_) {
            if (talking)
                send_commands();
            next_tx_ = now + std::chrono::milliseconds(100);
        }
        auto until = std::min(deadline, next_tx_);
        int limit = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
        can_frame f;
        int iface;
        if (!node_.receive(&f, &iface, limit < 0 ? 0 : limit))
            return;
        arrivals[f.can_id].push_back(Clock::now());
        interfaces.push_back(iface);
        frames.push_back(f);
        uint8_t len = f.can_dlc;
        _CANLib_Frame *rec = (f.can_id & CAN_EFF_FLAG)
                                 ? CANLib_NewExtFrame(iface, f.can_id & CAN_EFF_MASK, f.data, len)
                                 : CANLib_NewStdFrame(iface, f.can_id & CAN_SFF_MASK, f.data, len);
        decoder_.CanRxAnalisys(rec);
        CANLib_DeleteFrame(rec);
    }

    static void put16(can_frame *f, int at, int32_t v)
    {
        f->data[at] = static_cast<uint8_t>(v & 0xFF);
        f->data[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }

    void send(canid_t id, uint8_t len, const std::function<void(can_frame *)> &fill)
    {
        can_frame f = {};
        f.can_id = id | CAN_EFF_FLAG;
        f.can_dlc = len;
        fill(&f);
        node_.send(0, f);
    }

    // The terminal's command messages, with the bytes the terminal sends.
    void send_commands()
    {
        const tsTxCanData w = words;
        send(0x18FFA0C8, 8, [&](can_frame *f) {
            f->data[0] = static_cast<uint8_t>((w.tamburoCmd & 3) | ((w.additivoCmd & 3) << 4));
            f->data[1] = static_cast<uint8_t>((w.clearSprayWarnReq << 6) & 0xFF);
            put16(f, 2, w.portataDesiderata);
        });
        if (calibrating)
            send(0x0CFFB0C8, 5, [&](can_frame *f) { f->data[0] = 1; });
        if (warming)
            send(0x18FFC1C8, 4, [&](can_frame *f) { f->data[0] = 1; });
        if (w.deletePartReq)
            send(0x18FFA1C8, 1, [&](can_frame *f) { f->data[0] = 1; });
        if (w.deleteTotalReq)
            send(0x18FFA2C8, 1, [&](can_frame *f) { f->data[0] = 1; });
    }

    simcan::Node node_;
    QCanTap decoder_;
    TapRecorder recorder_;
    std::map<std::string, std::string> last_;
    Clock::time_point next_tx_ = Clock::now();
};
