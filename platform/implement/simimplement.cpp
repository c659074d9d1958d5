// simimplement: a simulated sprayer implement controller on a CAN bus.
//
// An ordinary SocketCAN program: it runs on the simulated board (where the
// stand-in library provides the bus) as well as on a real or virtual CAN
// interface. It speaks the implement's side of the terminal protocol: it
// sends the eleven implement messages (source address 0x82) at a steady
// cadence with values that change as on a working sprayer, and answers the
// terminal's five command messages (source address 0xC8).
//
//   simimplement [--iface NAME] [--cal-seconds S] [--warm-seconds S] [--seed N]
//
// Commands are read from standard input, one per line (see kHelp); each is
// answered with "ok: <command>" or "error: <reason>: <command>". What the
// implement does on its own is reported as lines too ("calibration
// started", "terminal: drum=1 additive=0 rate=800 clear=0", ...). End of
// input leaves it running; "quit", SIGTERM or SIGINT end it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <map>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kHelp[] =
    "commands:\n"
    "  set FIELD VALUE     send VALUE in FIELD instead of the simulated value\n"
    "  auto FIELD|all      back to the simulated value\n"
    "  stop MESSAGE|all    stop sending a message (the terminal's time-out follows)\n"
    "  start MESSAGE|all   send it again\n"
    "  period MESSAGE MS   send it every MS milliseconds\n"
    "  dm1 SPN FMI         report the trouble code in DM1\n"
    "  dm1 clear           no active trouble code\n"
    "  inject ID#DATA      send one frame (cansend syntax: 3 hex digits standard, 8 extended)\n"
    "  clog PERCENT        the line passes PERCENT of the wanted flow (100: clean)\n"
    "  speed M|auto        travel steadily at M metres per minute (auto: about 60, wandering)\n"
    "  fields              list the fields\n"
    "  quit\n";

// ---------------------------------------------------------------- the messages

enum Msg {
    // The enumerators index kMessageInfo and the controller's period_, next_ and enabled_ arrays,
    // so their order must match the rows of kMessageInfo. A new message also needs its own entry
    // in the initializer of enabled_, or it would start switched off.
    mImplementControl,
    mWorkControl1,
    mWorkControl2,
    mHoursCounter,
    mCalibration1,
    mCalibration2,
    mLevelTimeout,
    mSprayWarmSeq,
    mEngineeringDiagnostic1,
    mEngineeringDiagnostic2,
    mDM1,
    kMessages
};

// The identifier is stored without CAN_EFF_FLAG, which send_message adds. period_ms is only the
// starting cadence: the controller copies it, and the period command changes the copy.
struct Message {
    const char *name;
    canid_t id;  // 29-bit identifier, source address 0x82
    int period_ms;
};

const Message kMessageInfo[kMessages] = {
    {"ImplementControl", 0x18FFA082, 100},
    {"WorkControl1", 0x18FFA182, 200},
    {"WorkControl2", 0x18FFA282, 500},
    {"HoursCounter", 0x18FFA382, 1000},
    {"Calibration1", 0x0CFFB082, 200},
    {"Calibration2", 0x18FFB182, 500},
    {"LevelTimeout", 0x10FFC082, 500},
    {"SprayWarmSeq", 0x18FFC182, 200},
    {"EngineeringDiagnostic1", 0x18FFD082, 200},
    {"EngineeringDiagnostic2", 0x18FFD182, 500},
    {"DM1", 0x0CFECA82, 1000},
};

// The terminal's command messages (source address 0xC8).
enum : canid_t {
    // These are bare 29-bit identifiers. main adds CAN_EFF_FLAG when it builds the receive
    // filters, and Sprayer::command masks the flags off a received frame before comparing.
    kTxImplementControl = 0x18FFA0C8,
    kTxCalibration1 = 0x0CFFB0C8,
    kTxSprayWarmSeq = 0x18FFC1C8,
    kTxWorkCounter1 = 0x18FFA1C8,
    kTxWorkCounter2 = 0x18FFA2C8,
};

// ---------------------------------------------------------------- the fields
//
// Each field sits at a bit offset of the 64-bit little-endian payload
// (byte n, bit b is offset 8n + b). Bits no field covers are sent as 1, as
// J1939 sends what is not available. Fields are written in table order:
// where the terminal reads two fields from the same bits (the reset state
// in bits 2-3 of the volume counter of WorkControl1/2), the later one
// wins, so the volume's two lowest bits carry the reset state.
//
// Values go out in the terminal's units: hundredths of a litre per metre
// (rates), of a metre per minute (speed), of a litre per minute (flow), of
// a litre (volumes) and of a metre (distances); tenths of an hour.

enum Field {
    // The order carries meaning. It must match the rows of kFieldInfo, it is the order in which
    // send_message writes the fields, and the eight SpeedLed values must stay consecutive because
    // Sprayer::value derives the lamp number by subtracting fSpeedLed0.
    fMixEnable, fMixOn, fSprayEnable, fSprayReady, fSprayOn, fSprayWarnLow, fSprayWarnHigh, fTargetRatio,
    fActualRatio, fSpeedLed0, fSpeedLed1, fSpeedLed2, fSpeedLed3, fSpeedLed4, fSpeedLed5, fSpeedLed6, fSpeedLed7,
    fChemPart, fDeletePart, fDistPart,
    fChemTotal, fDeleteTotal, fDiscTotal,
    fTotalHours, fRecyclHours,
    fCalMode, fCalBoot, fCalComplete, fCalStatus, fCalTime,
    fCalValue,
    fLowLSwitch, fLowLAlarm, fLowLTimeout, fLowLTime,
    fSprayWarmUp, fSprayWarmTime, fSprayWarmComp,
    fFlowHz, fFlowLpm, fSpeedHz, fSpeedMmin,
    fSvMix, fSvSpray, fTsSpray,
    kFields
};

// offset and width count bits, and their sum must not exceed 64. The field belongs to the message
// msg alone, and send_message skips it for the others.
struct FieldInfo {
    const char *name;
    Msg msg;
    int offset;
    int width;
};

// TargetRatio at offset 16 with width 16 fills bytes 2 and 3, low byte first: a rate of 800
// (0x0320) goes out as 20 03. DeletePart and DeleteTotal must stay after ChemPart and ChemTotal,
// whose lowest bits they overwrite.
const FieldInfo kFieldInfo[kFields] = {
    {"MixEnable", mImplementControl, 0, 2},
    {"MixOn", mImplementControl, 2, 2},
    {"SprayEnable", mImplementControl, 4, 2},
    {"SprayReady", mImplementControl, 6, 2},
    {"SprayOn", mImplementControl, 8, 2},
    {"SprayWarnLow", mImplementControl, 10, 2},
    {"SprayWarnHigh", mImplementControl, 12, 2},
    {"TargetRatio", mImplementControl, 16, 16},
    {"ActualRatio", mImplementControl, 32, 16},
    {"SpeedLed0", mImplementControl, 48, 2},
    {"SpeedLed1", mImplementControl, 50, 2},
    {"SpeedLed2", mImplementControl, 52, 2},
    {"SpeedLed3", mImplementControl, 54, 2},
    {"SpeedLed4", mImplementControl, 56, 2},
    {"SpeedLed5", mImplementControl, 58, 2},
    {"SpeedLed6", mImplementControl, 60, 2},
    {"SpeedLed7", mImplementControl, 62, 2},
    {"ChemPart", mWorkControl1, 2, 24},
    {"DeletePart", mWorkControl1, 2, 2},
    {"DistPart", mWorkControl1, 32, 32},
    {"ChemTotal", mWorkControl2, 2, 24},
    {"DeleteTotal", mWorkControl2, 2, 2},
    {"DiscTotal", mWorkControl2, 32, 32},
    {"TotalHours", mHoursCounter, 0, 32},
    {"RecyclHours", mHoursCounter, 32, 32},
    {"CalMode", mCalibration1, 0, 2},
    {"CalBoot", mCalibration1, 2, 2},
    {"CalComplete", mCalibration1, 4, 2},
    {"CalStatus", mCalibration1, 8, 8},
    {"CalTime", mCalibration1, 32, 16},
    {"CalValue", mCalibration2, 0, 16},
    {"LowLSwitch", mLevelTimeout, 0, 2},
    {"LowLAlarm", mLevelTimeout, 2, 2},
    {"LowLTimeout", mLevelTimeout, 4, 2},
    {"LowLTime", mLevelTimeout, 8, 16},
    {"SprayWarmUp", mSprayWarmSeq, 0, 2},
    {"SprayWarmTime", mSprayWarmSeq, 8, 16},
    {"SprayWarmComp", mSprayWarmSeq, 24, 8},
    {"FlowHz", mEngineeringDiagnostic1, 0, 16},
    {"FlowLpm", mEngineeringDiagnostic1, 16, 16},
    {"SpeedHz", mEngineeringDiagnostic1, 32, 16},
    {"SpeedMmin", mEngineeringDiagnostic1, 48, 16},
    {"SvMix", mEngineeringDiagnostic2, 0, 8},
    {"SvSpray", mEngineeringDiagnostic2, 8, 8},
    {"TsSpray", mEngineeringDiagnostic2, 16, 8},
};

// Replaces the bits of one field and leaves the others as they are. Writing 1 at offset 4 with
// width 2 into a low byte of 0xFF clears 0x30 and sets 0x10, which gives 0xDF. Bits of the value
// beyond the width are cut off, so they can't spill into a neighbouring field.
void put(uint64_t *payload, int offset, int width, uint64_t value)
{
    // Width 64 has its own case because shifting a 64-bit value by 64 is undefined.
    uint64_t mask = width >= 64 ? ~0ull : ((1ull << width) - 1);
    *payload = (*payload & ~(mask << offset)) | ((value & mask) << offset);
}

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int find_field(const std::string &name)
{
    // Compares without regard to case. The result is an index into kFieldInfo, or -1 when the name
    // matches no row.
    for (int f = 0; f < kFields; ++f) {
        if (lower(kFieldInfo[f].name) == lower(name))
            return f;
    }
    return -1;
}

int find_message(const std::string &name)
{
    for (int m = 0; m < kMessages; ++m) {
        if (lower(kMessageInfo[m].name) == lower(name))
            return m;
    }
    return -1;
}

// "18FFA082#E439..." (8 hex digits: extended) or "123#0102" (standard);
// "#R" for a remote request.
bool parse_frame(const std::string &text, can_frame *f)
{
    // Clearing the whole frame leaves the length at 0 for a remote request and zeroes the data
    // bytes that the text does not supply.
    std::memset(f, 0, sizeof *f);
    auto hash = text.find('#');
    // The number of digits before the '#' alone decides the frame format, so "00000123#" is an
    // extended frame although its identifier would fit in 11 bits.
    if (hash == std::string::npos || (hash != 3 && hash != 8))
        return false;
    std::string id = text.substr(0, hash);
    if (id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    f->can_id = static_cast<canid_t>(std::stoul(id, nullptr, 16));
    if (hash == 8) {
        // Eight hex digits can express 32 bits, but an extended identifier has 29. "20000000" is
        // therefore refused, and its upper bits can't be mistaken for the flags that share can_id.
        if (f->can_id > CAN_EFF_MASK)
            return false;
        f->can_id |= CAN_EFF_FLAG;
    } else if (f->can_id > CAN_SFF_MASK) {
        return false;
    }
    std::string data = text.substr(hash + 1);
    if (data == "R" || data == "r") {
        f->can_id |= CAN_RTR_FLAG;
        return true;
    }
    // Dots may separate the bytes, so "11.22" reads the same as "1122".
    data.erase(std::remove(data.begin(), data.end(), '.'), data.end());
    // These checks come before the conversion: stoul then sees two hex digits each time and can't
    // throw, and at most 16 digits keep the index i / 2 within the eight data bytes.
    if (data.size() % 2 != 0 || data.size() > 16 || data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (size_t i = 0; i < data.size(); i += 2)
        f->data[i / 2] = static_cast<uint8_t>(std::stoul(data.substr(i, 2), nullptr, 16));
    f->can_dlc = static_cast<uint8_t>(data.size() / 2);
    return true;
}

// The handler does nothing but set this flag, which is within what a signal handler may do.
// Controller::run tests it on each turn, and since its poll waits about 50 ms at most, a signal
// that arrives just before the wait is noticed soon as well.
volatile std::sig_atomic_t stop_requested = 0;
void on_stop_signal(int) { stop_requested = 1; }

void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output to a pipe is normally buffered in blocks. The flush lets a program that
    // drives the simulator see each answer as soon as it is given.
    std::fflush(stdout);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---------------------------------------------------------------- the sprayer

class Sprayer {
public:
    // The seed fixes the sequence of random numbers, but the simulated values also depend on when
    // advance() is called, so two runs with the same seed need not agree exactly.
    Sprayer(double cal_seconds, double warm_seconds, unsigned seed)
        : cal_seconds_(cal_seconds), warm_seconds_(warm_seconds), random_(seed), start_(Clock::now())
    {
    }

    // One command frame from the terminal.
    void command(const can_frame &f, Clock::time_point now)
    {
        // Commands only record what the terminal wants. The outputs, flow and sequences follow in
        // advance(), while counter resets and the clearing of warnings happen here at once.
        canid_t id = f.can_id & CAN_EFF_MASK;
        if (!(f.can_id & CAN_EFF_FLAG))
            return;
        const uint8_t *d = f.data;
        switch (id) {
        case kTxImplementControl & CAN_EFF_MASK: {
            // The drum command is in bits 0-1 of byte 0, the additive command in bits 4-5, the
            // clear request in bit 6 of byte 1 and the rate in bytes 2-3, low byte first. Data 11
            // 00 20 03 means drum 1, additive 1, no clear and rate 800.
            int drum = d[0] & 3, additive = (d[0] >> 4) & 3, clear = (d[1] >> 6) & 1;
            int rate = d[2] | (d[3] << 8);
            if (!terminal_seen_ || drum != drum_cmd_ || additive != additive_cmd_ || rate != rate_cmd_ ||
                clear != clear_cmd_) {
                // The terminal repeats its command, so a line is printed only for the first frame
                // or for one that differs from the commands held here. advance() zeroes the held
                // drum and additive commands when the terminal falls silent, so the same command
                // after a silence is reported again if either was on.
                say("terminal: drum=" + std::to_string(drum) + " additive=" + std::to_string(additive) +
                    " rate=" + std::to_string(rate) + " clear=" + std::to_string(clear));
            }
            // This test must run before last_terminal_ is updated below, or the gap would always
            // be zero.
            if (terminal_seen_ && now - last_terminal_ > std::chrono::milliseconds(2000))
                say("terminal back");
            drum_cmd_ = drum;
            additive_cmd_ = additive;
            rate_cmd_ = rate;
            // Only the change of the clear bit from 0 to 1 clears the warnings, so a terminal that
            // keeps the bit set does not suppress later ones. Dropping off_target_since_ makes a
            // flow that is still wrong last another 3 s before it warns again.
            if (clear && !clear_cmd_ && (warn_low_ || warn_high_)) {
                warn_low_ = warn_high_ = false;
                off_target_since_.reset();
                say("spray warnings cleared");
            }
            clear_cmd_ = clear;
            terminal_seen_ = true;
            last_terminal_ = now;
            break;
        }
        case kTxCalibration1 & CAN_EFF_MASK:
            // Only the value 1 in the two-bit field is a request. The time is stored rather than a
            // start flag, because advance() runs the sequence for as long as the latest request is
            // recent.
            if ((d[0] & 3) == 1)
                last_cal_request_ = now;
            break;
        case kTxSprayWarmSeq & CAN_EFF_MASK:
            if ((d[0] & 3) == 1)
                last_warm_request_ = now;
            break;
        case kTxWorkCounter1 & CAN_EFF_MASK:
            if ((d[0] & 3) == 1)
                reset(part_, now, "partial counters reset");
            break;
        case kTxWorkCounter2 & CAN_EFF_MASK:
            if ((d[0] & 3) == 1)
                reset(total_, now, "total counters reset");
            break;
        default:
            break;
        }
    }

    // Moves the simulation on to `now`.
    void advance(Clock::time_point now)
    {
        // A step counts for at most one second. After a 10 s pause of the process the counters,
        // delays and sequences move on by 1 s, and the rest is dropped because last_ is set to the
        // present.
        double dt = std::min(seconds(now - last_), 1.0);
        last_ = now;
        if (dt <= 0)
            return;
        // sequence() adds this step to its elapsed time, so it has to be set before the two calls
        // at the end.
        seconds_since_last_ = dt;
        const double t = seconds(now - start_);
        // False while no request has come at all, because the optional is then empty.
        const auto within = [&](std::optional<Clock::time_point> at, int ms) {
            return at && now - *at <= std::chrono::milliseconds(ms);
        };

        // The terminal gone silent: outputs off, as a controller must.
        if (terminal_seen_ && now - last_terminal_ > std::chrono::milliseconds(2000)) {
            // Zeroing the commands below keeps this line from being repeated on the next step. The
            // commanded rate is kept.
            if (drum_cmd_ || additive_cmd_)
                say("terminal silent: drum and additive off");
            drum_cmd_ = additive_cmd_ = 0;
        }

        // Travel: about 60 m/min, slowly wandering, unless told a speed.
        speed_ = steady_speed_ >= 0 ? steady_speed_ : 6000 + 400 * std::sin(t / 20.0) + noise(30);
        // At 6000, which is 60 m/min, a step of 50 ms covers 6000 * 0.05 / 60 = 5 hundredths of a
        // metre.
        const double travelled = speed_ * dt / 60.0;  // hundredths of a metre
        // A tenth of an hour has 360 seconds.
        total_hours_ += dt / 360.0;

        // Drum: follows its command after half a second.
        if (drum_cmd_ != mix_on_) {
            // The delay grows only while the command and the drum's state differ. A command
            // withdrawn within half a second resets it to zero, so a short pulse never moves the
            // drum.
            drum_delay_ += dt;
            if (drum_delay_ >= 0.5) {
                mix_on_ = drum_cmd_;
                drum_delay_ = 0;
            }
        } else {
            drum_delay_ = 0;
        }
        if (mix_on_)
            recycl_hours_ += dt / 360.0;

        // Additive: on at once, ready once primed (2 s).
        spray_on_ = additive_cmd_;
        // Switching the additive off sets the priming time back to zero, so each start goes
        // through the full 2 s again.
        priming_ = spray_on_ ? priming_ + dt : 0;
        spray_ready_ = spray_on_ && priming_ >= 2.0;

        // With a rate of 800 and a clog factor of 0.5 the flow settles at 400. Until priming is
        // done the target is 0.
        double target = spray_ready_ ? rate_cmd_ * clog_ : 0;
        // The flow approaches its target with this time constant, closing dt / tau of the gap per
        // step. From 0 towards 800, a step of 50 ms with 1.5 s adds about 27. It falls faster than
        // it rises.
        double tau = spray_ready_ ? 1.5 : 0.5;
        // The limit of 1.0 prevents overshoot: a step of 1 s with a time constant of 0.5 s would
        // otherwise correct twice the gap and push the flow below zero.
        actual_ += (target - actual_) * std::min(1.0, dt / tau);
        // The noise goes into the value shown and not into actual_, so it does not build up from
        // step to step. The lower bound of 0 matters because put() would turn a negative rate into
        // a large unsigned one.
        double actual = std::max(0.0, actual_ + (spray_ready_ ? noise(rate_cmd_ * 0.004) : 0));
        shown_actual_ = actual;
        // (l/m) x (m/min) = l/min, all three in hundredths.
        flow_lpm_ = actual * speed_ / 100.0;
        // A rate of 800 at speed 6000 gives a flow of 48000, which is 480 l/min. In 50 ms that
        // makes 48000 * 0.05 / 60 = 40 hundredths of a litre.
        const double sprayed = flow_lpm_ * dt / 60.0;  // hundredths of a litre
        for (Counters *c : {&part_, &total_}) {
            // A reset counter stays at zero until it has been reported so.
            if (c->reset_pending)
                continue;
            c->dist += travelled;
            c->chem += sprayed;
        }

        // Flow off target by more than a fifth for 3 s raises a warning,
        // which stays until the terminal asks to clear it.
        bool low = spray_ready_ && rate_cmd_ > 0 && actual < 0.8 * rate_cmd_;
        // For a rate of 800 the limits are 640 and 960. A normal start passes the lower one about
        // 2.4 s after priming, given the 1.5 s time constant, and so stays under the 3 s that
        // raise a warning. A slower rise would make an ordinary start warn.
        bool high = spray_ready_ && rate_cmd_ > 0 && actual > 1.2 * rate_cmd_;
        // Low and high share one timer. Any step with the flow within limits restarts it, as does
        // switching the additive off.
        if (low || high) {
            if (!off_target_since_)
                off_target_since_ = now;
            if (now - *off_target_since_ >= std::chrono::seconds(3)) {
                // Printed only when the warning is first raised. The flags below are then held
                // until the terminal clears them, even if the flow recovers.
                if (low && !warn_low_)
                    say("spray warning: flow low");
                if (high && !warn_high_)
                    say("spray warning: flow high");
                warn_low_ = warn_low_ || low;
                warn_high_ = warn_high_ || high;
            }
        } else {
            off_target_since_.reset();
        }

        // The time limit equals the rule that a request must come at least once a second: when the
        // last one is older than 1000 ms, sequence() goes back to idle.
        sequence(cal_, within(last_cal_request_, 1000), cal_seconds_, "calibration");
        // The flag makes this happen once per completed run. Without it a new random value would
        // be drawn and printed on every step while the terminal keeps asking. The value lies
        // within 20 of 1234.
        if (cal_.state == kComplete && !cal_value_reported_) {
            cal_value_ = 1234 + static_cast<int>(noise(20));
            cal_value_reported_ = true;
            say("calibration complete value=" + std::to_string(cal_value_));
        }
        // Leaving the complete state prepares for the next run. cal_value_ itself keeps the last
        // result, so CalValue goes on reporting it.
        if (cal_.state != kComplete)
            cal_value_reported_ = false;
        sequence(warm_, within(last_warm_request_, 1000), warm_seconds_, "warm-up");
    }

    void clog(double factor) { clog_ = factor; }
    // Hundredths of a metre per minute; negative: the wandering speed.
    void steady_speed(double speed) { steady_speed_ = speed; }

    // A message has gone out: a counter reset is then reported.
    void sent(int m)
    {
        // Runs only after a successful transmission. Until then advance() leaves the counters of
        // this message at zero, which guarantees that the zero reaches the bus before counting
        // starts again.
        if (m == mWorkControl1)
            part_.reset_pending = false;
        if (m == mWorkControl2)
            total_.reset_pending = false;
    }

    // The simulated value of a field.
    int64_t value(int f) const
    {
        // Returns the number in the field's own unit and changes nothing. The noise was already
        // drawn in advance(), so fields sent in different messages between two steps agree with
        // each other.
        switch (f) {
        case fMixEnable: return 1;
        case fMixOn: return mix_on_;
        case fSprayEnable: return 1;
        case fSprayReady: return spray_ready_ ? 1 : 0;
        case fSprayOn: return spray_on_;
        case fSprayWarnLow: return warn_low_ ? 1 : 0;
        case fSprayWarnHigh: return warn_high_ ? 1 : 0;
        case fTargetRatio: return rate_cmd_;
        case fActualRatio: return std::lround(shown_actual_);
        // The volume's two lowest bits are the reset state's, idle (0): the
        // reset is done as soon as it is asked for.
        case fChemPart: return std::llround(part_.chem) & ~3LL;
        // Written after the volume and into its two lowest bits. value() has already cleared
        // those, so a volume of 1237 goes out as 1236 and the 0 written here leaves it unchanged.
        case fDeletePart: return 0;
        case fDistPart: return std::llround(part_.dist);
        case fChemTotal: return std::llround(total_.chem) & ~3LL;
        case fDeleteTotal: return 0;
        case fDiscTotal: return std::llround(total_.dist);
        case fTotalHours: return std::llround(total_hours_);
        case fRecyclHours: return std::llround(recycl_hours_);
        case fCalMode: return cal_.state != kIdle ? 1 : 0;
        // CalMode is 1 for as long as the terminal keeps requesting, CalBoot only while the
        // percentage is still rising, and CalComplete once it has reached 100.
        case fCalBoot: return cal_.state == kRunning ? 1 : 0;
        case fCalComplete: return cal_.state == kComplete ? 1 : 0;
        case fCalStatus: return cal_.percent;
        case fCalTime: return std::lround(cal_.elapsed);
        case fCalValue: return cal_value_;
        case fLowLSwitch:
        case fLowLAlarm:
        case fLowLTimeout:
        case fLowLTime: return 0;
        case fSprayWarmUp: return warm_.state != kIdle ? 1 : 0;
        // Counts down: 12.4 s into a warm-up of 30 s it shows 18. While idle it shows the full
        // duration. The last step can go past the duration, so the remainder is held at 0.
        case fSprayWarmTime: return std::lround(std::max(0.0, warm_seconds_ - warm_.elapsed));
        case fSprayWarmComp: return warm_.percent;
        // A flow of 48000 is 480 l/min, or 4800 pulses a minute, and gives 80 Hz.
        case fFlowHz: return std::lround(flow_lpm_ / 100.0 * 10.0 / 60.0);  // 10 pulses per litre
        // The flow can exceed 16 bits: rate 1200 at 60 m/min makes 72000. Without the limit put()
        // would drop the upper bit and report a much smaller flow.
        case fFlowLpm: return std::min(0xFFFFL, std::lround(flow_lpm_));
        // At 60 m/min this is 1200 pulses a minute, or 20 Hz.
        case fSpeedHz: return std::lround(speed_ / 100.0 * 20.0 / 60.0);     // 20 pulses per metre
        case fSpeedMmin: return std::lround(speed_);
        case fSvMix: return mix_on_ ? 100 : 0;
        // Reads 60 when the flow meets the wanted rate. With the clog factor at 2 it would come to
        // about 120 and is held at 100. Testing the rate first avoids a division by zero.
        case fSvSpray: return spray_ready_ && rate_cmd_ > 0 ? std::min(100L, std::lround(60.0 * shown_actual_ / rate_cmd_)) : 0;
        case fTsSpray: return spray_on_ ? 1 : 0;
        default:
            // A speed of 6000 rounds to 6 and lights lamps 0 to 5. The wandering speed stays
            // between 5570 and 6430, which also rounds to 6, so the lamps change only when a
            // steady speed is set.
            if (f >= fSpeedLed0 && f <= fSpeedLed7)
                return (f - fSpeedLed0) < std::lround(speed_ / 1000.0) ? 1 : 0;  // one lamp per 10 m/min
            return 0;
        }
    }

private:
    enum State { kIdle, kRunning, kComplete };

    // A pair of counters (partial or total), hundredths of a litre and of a
    // metre.
    struct Counters {
        // The amounts are kept as doubles because a single step may add less than one unit.
        // Rounding happens in value(), so the fractions are not lost.
        double chem, dist;
        bool reset_pending = false;
        std::optional<Clock::time_point> last_request;
    };

    // The terminal asks for a reset every 100 ms until it sees the
    // counters at zero: the counters go to zero at once and stay there
    // until the next report of them has gone out.
    void reset(Counters &c, Clock::time_point now, const char *what)
    {
        // Only the first request of a series is reported. last_request moves on with each one, so
        // requests 100 ms apart count as one series however long it lasts, and a gap of more than
        // a second starts a new one.
        if (!c.last_request || now - *c.last_request > std::chrono::seconds(1))
            say(what);
        c.last_request = now;
        c.chem = c.dist = 0;
        c.reset_pending = true;
    }

    // The defaults are the idle state, and sequence() assigns a fresh object to return to it.
    // elapsed stops growing once the sequence is complete.
    struct Sequence {
        State state = kIdle;
        double elapsed = 0;
        int percent = 0;
    };

    // A sequence runs while the terminal keeps asking for it (at least once
    // a second) and holds at 100 % until the requests stop.
    void sequence(Sequence &s, bool requested, double duration, const char *what)
    {
        // When the requests stop, progress is lost and the next request starts from zero. Only a
        // sequence still running is reported as aborted; a completed one goes back to idle without
        // a line.
        if (!requested) {
            if (s.state == kRunning)
                say(std::string(what) + " aborted");
            s = Sequence();
            return;
        }
        // There is no return after the start, so the current step already counts towards the
        // elapsed time.
        if (s.state == kIdle) {
            s.state = kRunning;
            s.elapsed = 0;
            say(std::string(what) + " started");
        }
        if (s.state == kRunning) {
            s.elapsed += seconds_since_last_;
            // A duration of 0 completes at once and avoids dividing by zero. The result is
            // truncated, so 5 s of 20 s is 25 and 100 is not reached before the full duration has
            // passed.
            s.percent = duration <= 0 ? 100 : std::min(100, static_cast<int>(100 * s.elapsed / duration));
            if (s.percent >= 100) {
                s.state = kComplete;
                // advance() prints the completion line of a calibration itself, together with the
                // measured value.
                if (std::string(what) != "calibration")
                    say(std::string(what) + " complete");
            }
        }
    }

    // Evenly distributed around zero. The amplitude must not be negative, because the distribution
    // needs its lower bound not to exceed the upper one.
    double noise(double amplitude) { return std::uniform_real_distribution<double>(-amplitude, amplitude)(random_); }

    const double cal_seconds_, warm_seconds_;
    std::mt19937 random_;
    const Clock::time_point start_;
    Clock::time_point last_ = Clock::now();
    double seconds_since_last_ = 0;

    bool terminal_seen_ = false;
    Clock::time_point last_terminal_{};
    int drum_cmd_ = 0, additive_cmd_ = 0, rate_cmd_ = 0, clear_cmd_ = 0;
    std::optional<Clock::time_point> last_cal_request_, last_warm_request_;

    // Speeds are in hundredths of a metre per minute, flow in hundredths of a litre per minute and
    // the two actual_ values in hundredths of a litre per metre. A negative steady_speed_ selects
    // the wandering speed, so 0 can mean standing still.
    double speed_ = 0, steady_speed_ = -1, actual_ = 0, shown_actual_ = 0, flow_lpm_ = 0;
    Counters part_{0, 0, false, std::nullopt};
    Counters total_{500000, 12345600, false, std::nullopt};  // 5000 l and 123.456 km before today
    double total_hours_ = 12345, recycl_hours_ = 4321;    // tenths of an hour
    double clog_ = 1.0;
    // Integers rather than flags, because they take over the two-bit command values as received
    // and are sent back unchanged in MixOn and SprayOn.
    int mix_on_ = 0, spray_on_ = 0;
    double drum_delay_ = 0, priming_ = 0;
    bool spray_ready_ = false;
    bool warn_low_ = false, warn_high_ = false;
    // Start of the present spell of wrong flow, empty while the flow is within limits.
    std::optional<Clock::time_point> off_target_since_;
    Sequence cal_, warm_;
    int cal_value_ = 0;
    bool cal_value_reported_ = false;
};

// ---------------------------------------------------------------- the controller

class Controller {
public:
    // The socket must already be bound and filtered. It stays the caller's: the controller uses it
    // but does not close it.
    Controller(int sock, double cal_seconds, double warm_seconds, unsigned seed)
        : sock_(sock), sprayer_(cal_seconds, warm_seconds, seed)
    {
        Clock::time_point now = Clock::now();
        for (int m = 0; m < kMessages; ++m) {
            period_[m] = kMessageInfo[m].period_ms;
            // Spread over the first 50 ms rather than all at once.
            next_[m] = now + std::chrono::milliseconds(5 * m);
        }
    }

    int run()
    {
        // Each turn waits for input or the next due message, takes in frames and typed commands,
        // moves the simulation on and then sends what is due. Because advance() comes after the
        // commands and before sending, a message reflects what arrived in the same turn.
        bool input_open = true;
        std::string pending;
        while (!stop_requested && !quit_) {
            Clock::time_point now = Clock::now();
            // The wait is limited to 50 ms so that the simulation keeps moving in small steps and
            // the stop flag is seen even when every message is stopped.
            Clock::time_point wake = now + std::chrono::milliseconds(50);
            for (int m = 0; m < kMessages; ++m) {
                if (enabled_[m])
                    wake = std::min(wake, next_[m]);
            }
            // The cast drops the fraction, so 3.7 ms would become 3 and poll would return before
            // the message is due. Adding 1 avoids turns that find nothing to send. The lower bound
            // keeps an overdue message from producing a negative timeout, which means waiting for
            // ever.
            int timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1));
            // poll ignores a negative descriptor. Without this, an ended standard input would
            // report a hang-up on each turn and keep the loop spinning.
            pollfd fds[2] = {{sock_, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
            int r = poll(fds, 2, timeout);
            // An interrupted wait is not an error: the loop goes on, and its condition sees the
            // flag that the signal handler set. The revents are looked at only when r is positive.
            if (r < 0 && errno != EINTR) {
                std::perror("simimplement: poll");
                return 1;
            }
            now = Clock::now();
            if (r > 0 && (fds[0].revents & POLLIN))
                receive(now);
            // A closed pipe may report only POLLHUP. Reading then returns 0, which is how the end
            // of input is recognised.
            if (r > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
                char buf[512];
                ssize_t n = read(0, buf, sizeof buf);
                if (n <= 0) {
                    input_open = false;
                } else {
                    pending.append(buf, static_cast<size_t>(n));
                    // One read can bring several lines or part of one, so complete lines are taken
                    // out and the rest waits in pending for more.
                    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                        command(pending.substr(0, nl));
                        pending.erase(0, nl + 1);
                    }
                }
            }
            sprayer_.advance(now);
            for (int m = 0; m < kMessages; ++m) {
                if (!enabled_[m] || now < next_[m])
                    continue;
                send_message(m);
                // Counting from the due time rather than from now keeps the average cadence: with
                // a period of 100 ms, a message due at 1000 and sent at 1030 is next due at 1100.
                next_[m] += std::chrono::milliseconds(period_[m]);
                // After a delay longer than a period the missed messages are skipped instead of
                // sent in a burst. In the same example, sending at 1250 makes the next one due at
                // 1350.
                if (next_[m] <= now)
                    next_[m] = now + std::chrono::milliseconds(period_[m]);
            }
        }
        return 0;
    }

private:
    void receive(Clock::time_point now)
    {
        can_frame f;
        for (;;) {
            // The socket is a blocking one, so MSG_DONTWAIT is what ends this loop when the queue
            // is empty. All frames waiting are handled with the same time.
            ssize_t n = recv(sock_, &f, sizeof f, MSG_DONTWAIT);
            if (n < 0)
                return;
            if (n == static_cast<ssize_t>(sizeof f))
                sprayer_.command(f, now);
        }
    }

    void send_message(int m)
    {
        can_frame f;
        std::memset(&f, 0, sizeof f);
        f.can_id = kMessageInfo[m].id | CAN_EFF_FLAG;
        f.can_dlc = 8;
        // Starts with all bits at 1, so whatever the fields below do not cover goes out as not
        // available.
        uint64_t payload = ~0ull;
        if (m == mDM1) {
            payload = dm1_payload();
        } else {
            for (int fi = 0; fi < kFields; ++fi) {
                const FieldInfo &info = kFieldInfo[fi];
                if (info.msg != m)
                    continue;
                // A value given by the set command takes precedence over the simulated one.
                // Converting a negative number keeps its low bits, so setting -1 fills a field
                // with ones.
                int64_t v = override_.count(fi) ? override_[fi] : sprayer_.value(fi);
                put(&payload, info.offset, info.width, static_cast<uint64_t>(v));
            }
        }
        // Shifting out the lowest byte first makes the order on the bus little-endian regardless
        // of the host.
        for (int i = 0; i < 8; ++i)
            f.data[i] = static_cast<uint8_t>(payload >> (8 * i));
        // A failed send must not count as reported, or a reset counter would start again before
        // its zero had gone out.
        if (transmit(f))
            sprayer_.sent(m);
    }

    // J1939 DM1 with one trouble code: lamps, then SPN (19 bits) and FMI,
    // occurrence count; no active code is SPN 0, FMI 0.
    uint64_t dm1_payload() const
    {
        uint64_t p = ~0ull;
        put(&p, 0, 8, dm1_ ? 0x04 : 0x00);  // amber warning lamp while a code is active
        put(&p, 8, 8, 0xFF);
        // SPN 100000 (0x186A0) with FMI 4 gives the bytes A0, 86 and 24: the third holds the top
        // three bits of the SPN in bits 5-7 and the FMI below them. Bytes 6 and 7 stay at FF.
        uint32_t spn = dm1_ ? dm1_spn_ : 0, fmi = dm1_ ? dm1_fmi_ : 0;
        put(&p, 16, 8, spn & 0xFF);
        put(&p, 24, 8, (spn >> 8) & 0xFF);
        put(&p, 32, 8, (((spn >> 16) & 7) << 5) | (fmi & 0x1F));
        put(&p, 40, 8, dm1_ ? 1 : 0);
        return p;
    }

    bool transmit(const can_frame &f)
    {
        if (write(sock_, &f, sizeof f) == static_cast<ssize_t>(sizeof f)) {
            send_error_reported_ = false;
            return true;
        }
        // Messages go out many times a second, so a lasting fault is reported once and again only
        // after a send has succeeded in between.
        if (!send_error_reported_) {
            std::fprintf(stderr, "simimplement: send failed: %s\n", std::strerror(errno));
            send_error_reported_ = true;
        }
        return false;
    }

    void command(std::string line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream in(line);
        // Words that are absent stay empty, which the branches below test for. extra catches a
        // fourth word, since no command takes more than two arguments.
        std::string verb, a, b, extra;
        in >> verb >> a >> b;
        in >> extra;
        auto ok = [&] { say("ok: " + line); };
        auto error = [&](const std::string &why) { say("error: " + why + ": " + line); };
        // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8.
        // errno is cleared first because strtoll sets it on overflow but does not reset it. Empty
        // text and trailing characters are refused.
        auto number = [](const std::string &s, long long *v) {
            char *end = nullptr;
            errno = 0;
            *v = std::strtoll(s.c_str(), &end, 0);
            return !s.empty() && *end == '\0' && errno == 0;
        };
        long long v = 0, w = 0;
        // A blank line is the one input that gets no answer.
        if (verb.empty())
            return;
        if (!extra.empty())
            return error("too many arguments");
        if (verb == "help") {
            std::fputs(kHelp, stdout);
            return ok();
        }
        if (verb == "fields") {
            for (const auto &f : kFieldInfo)
                say(std::string(f.name) + " " + kMessageInfo[f.msg].name);
            return ok();
        }
        if (verb == "quit") {
            quit_ = true;
            return ok();
        }
        if (verb == "set") {
            int f = find_field(a);
            if (f < 0)
                return error("no such field");
            if (!number(b, &v))
                return error("not a number");
            // The value is not compared with the field's width. put() sends the low bits only, so
            // 5 in the two-bit MixOn appears as 1.
            override_[f] = v;
            return ok();
        }
        if (verb == "auto") {
            if (a == "all") {
                override_.clear();
                return ok();
            }
            int f = find_field(a);
            if (f < 0 || !b.empty())
                return error("no such field");
            override_.erase(f);
            return ok();
        }
        if (verb == "stop" || verb == "start") {
            if (!b.empty())
                return error("too many arguments");
            // kMessages stands for all: it is one past the last index and so differs from any real
            // message and from the -1 of an unknown name.
            int m = a == "all" ? kMessages : find_message(a);
            if (m < 0)
                return error("no such message");
            for (int i = 0; i < kMessages; ++i) {
                if (m == kMessages || i == m) {
                    // A message started again is due at once. One that was already running keeps
                    // its schedule.
                    if (verb == "start" && !enabled_[i])
                        next_[i] = Clock::now();
                    enabled_[i] = verb == "start";
                }
            }
            return ok();
        }
        if (verb == "period") {
            int m = find_message(a);
            if (m < 0)
                return error("no such message");
            if (!number(b, &v) || v < 1 || v > 60000)
                return error("period from 1 to 60000 ms");
            period_[m] = static_cast<int>(v);
            // Applies the new period at once. Otherwise a change from 60000 to 100 ms could take
            // up to a minute to show.
            next_[m] = Clock::now();
            return ok();
        }
        if (verb == "dm1") {
            if (a == "clear" && b.empty()) {
                dm1_ = false;
                return ok();
            }
            // The limits match the 19 and 5 bits that dm1_payload() has for the two numbers.
            if (!number(a, &v) || !number(b, &w) || v < 0 || v > 0x7FFFF || w < 0 || w > 31)
                return error("dm1 SPN (0-524287) FMI (0-31), or dm1 clear");
            dm1_ = true;
            dm1_spn_ = static_cast<uint32_t>(v);
            dm1_fmi_ = static_cast<uint32_t>(w);
            return ok();
        }
        if (verb == "clog") {
            if (!b.empty() || !number(a, &v) || v < 0 || v > 200)
                return error("clog PERCENT (0-200)");
            // 50 becomes a factor of 0.5. Values over 120 push the flow past the upper limit and
            // so bring up the high-flow warning.
            sprayer_.clog(v / 100.0);
            return ok();
        }
        if (verb == "speed") {
            if (a == "auto" && b.empty()) {
                sprayer_.steady_speed(-1);
                return ok();
            }
            char *end = nullptr;
            double m = std::strtod(a.c_str(), &end);
            // Written as a negated range so that "nan", which strtod accepts, is refused as well:
            // every comparison with it is false. The upper limit of 600 becomes 60000, which still
            // fits the 16 bits of SpeedMmin.
            if (!b.empty() || a.empty() || *end != '\0' || !(m >= 0 && m <= 600))
                return error("speed METRES_PER_MINUTE (0-600), or speed auto");
            sprayer_.steady_speed(m * 100);
            return ok();
        }
        if (verb == "inject") {
            can_frame f;
            if (!b.empty() || !parse_frame(a, &f))
                return error("frame as ID#DATA");
            // Written directly instead of through transmit(), so a failure is answered to this
            // command and does not affect the error reporting of the cyclic messages.
            if (write(sock_, &f, sizeof f) != static_cast<ssize_t>(sizeof f))
                return error(std::strerror(errno));
            return ok();
        }
        error("unknown command (help lists them)");
    }

    const int sock_;
    Sprayer sprayer_;
    int period_[kMessages];
    Clock::time_point next_[kMessages];
    bool enabled_[kMessages] = {true, true, true, true, true, true, true, true, true, true, true};
    // Keyed by Field. The presence of an entry is what matters, so a field can be held at 0.
    std::map<int, int64_t> override_;
    bool dm1_ = false;
    uint32_t dm1_spn_ = 0, dm1_fmi_ = 0;
    bool quit_ = false;
    bool send_error_reported_ = false;
};

int usage()
{
    std::fprintf(stderr, "usage: simimplement [--iface NAME] [--cal-seconds S] [--warm-seconds S] [--seed N]\n%s",
                 kHelp);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string iface = "can0";
    double cal_seconds = 20, warm_seconds = 30;
    unsigned seed = std::random_device()();
    // Every option takes a value, so the arguments are read in pairs. An option without its value,
    // or an unknown one, leads to the usage text and exit status 2.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string v = argv[++i];
        char *end = nullptr;
        if (a == "--iface") {
            iface = v;
        } else if (a == "--cal-seconds" || a == "--warm-seconds") {
            double d = std::strtod(v.c_str(), &end);
            if (*end != '\0' || !(d >= 0 && d <= 3600))
                return usage();
            (a == "--cal-seconds" ? cal_seconds : warm_seconds) = d;
        } else if (a == "--seed") {
            seed = static_cast<unsigned>(std::strtoul(v.c_str(), &end, 0));
            if (*end != '\0')
                return usage();
        } else {
            return usage();
        }
    }
    // IFNAMSIZ includes the terminating zero. A name that passes leaves room for it, and the
    // memset of ifr below supplies it, since memcpy copies only the characters.
    if (iface.size() >= IFNAMSIZ)
        return usage();

    int sock = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (sock < 0) {
        std::fprintf(stderr, "simimplement: socket: %s\n", std::strerror(errno));
        return 1;
    }
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::memcpy(ifr.ifr_name, iface.c_str(), iface.size());
    if (ioctl(sock, SIOCGIFINDEX, &ifr) < 0) {
        std::fprintf(stderr, "simimplement: %s: %s\n", iface.c_str(), std::strerror(errno));
        return 1;
    }
    // Only the terminal's five command messages.
    const canid_t commands[] = {kTxImplementControl, kTxCalibration1, kTxSprayWarmSeq, kTxWorkCounter1,
                                kTxWorkCounter2};
    can_filter filters[5];
    // The mask compares all 29 identifier bits and both flags, so a standard frame or a remote
    // request with a matching number is filtered out too.
    for (int i = 0; i < 5; ++i)
        filters[i] = can_filter{commands[i] | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK};
    // Set before bind, so the default filter that accepts everything is never in force on the
    // bound socket and no unrelated frames are queued.
    if (setsockopt(sock, SOL_CAN_RAW, CAN_RAW_FILTER, filters, sizeof filters) < 0) {
        std::fprintf(stderr, "simimplement: filter: %s\n", std::strerror(errno));
        return 1;
    }
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifr.ifr_ifindex;
    if (bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        std::fprintf(stderr, "simimplement: bind %s: %s\n", iface.c_str(), std::strerror(errno));
        return 1;
    }

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    // poll returns with EINTR when one of these signals arrives, so run() leaves its wait promptly
    // and ends in the normal way.
    sa.sa_handler = on_stop_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // With the signal ignored, writing to a closed output pipe fails with an error instead of
    // ending the process, and the implement stays on the bus.
    std::signal(SIGPIPE, SIG_IGN);

    say("simimplement: running on " + iface);
    int status = Controller(sock, cal_seconds, warm_seconds, seed).run();
    close(sock);
    say("simimplement: stopped");
    return status;
}
