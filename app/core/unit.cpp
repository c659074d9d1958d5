/*
 * Keeps the chosen unit system twice, as a string that selects the labels and as a numeric code,
 * and converts integers between SI and US. The constructor loads both from the settings file, so a
 * new object already has a choice. The conversions ignore that stored choice: their result depends
 * only on the codes the caller passes. They calculate in double, round to an integer and clamp
 * instead of overflowing.
 */
#include "unit.h"

#include "optfile.h"

#include <QIODevice>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

const char kUnitPath[] = "/opt/unit.cfg";

// Conversion factors: single-precision constants used in double arithmetic.
const float kLitresPerQuart = 0.9464f;
const float kQuartsPerYardPerLitrePerMetre = 0.966236f;
const float kYardsPerMetre = 1.09361f;
const float kInchesPerCentimetre = 0.393701f;
const float kMilPerMillimetre = 39.3701f;

// Nearest integer, halves away from zero, saturated to the range of T.
template <typename T>
T roundSaturated(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = std::round(x);
    if (r <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // For a 64-bit T the maximum turns into 2^63 as a double, one above the real limit, so >= is
    // needed to keep that value from the cast below.
    if (r >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

// The plain conversions: SI to US multiplies by the factor (or divides,
// for volumes), US to SI does the inverse; same system: unchanged.
template <typename T>
T convert(T value, unsigned from, unsigned to, float factor, bool siToUsDivides)
{
    // Returned without passing through double, which would lose digits of 64-bit values beyond
    // 2^53. Equal but unknown codes, such as 2 and 2, fall through to 0.
    if (from == to && from <= 1)
        return value;
    const double v = static_cast<double>(value);
    const double f = static_cast<double>(factor);
    if (from == 0 && to == 1)
        return roundSaturated<T>(siToUsDivides ? v / f : v * f);
    if (from == 1 && to == 0)
        return roundSaturated<T>(siToUsDivides ? v * f : v / f);
    return 0;
}

}  // namespace

unitClass::unitClass() : strUnitSystemSelected(""), codeUnitSystemSelected(-1)
{
    readUnitSelected();
}

unitClass::~unitClass() = default;

void unitClass::readUnitSelected()
{
    const std::unique_ptr<QIODevice> file = optfile::openForReading(kUnitPath);
    if (!file) {
        strUnitSystemSelected = QStringLiteral("SI");
        codeUnitSystemSelected = unitSI;
        return;
    }
    readUnitSelected(*file);
    file->close();
    sync();
}

void unitClass::readUnitSelected(QIODevice &file)
{
    strUnitSystemSelected = optfile::readFirstLine(file);
    if (strUnitSystemSelected == QLatin1String("US")) {
        codeUnitSystemSelected = unitUS;
    } else {
        // Any other text is replaced, so that string and code agree after a read.
        strUnitSystemSelected = QStringLiteral("SI");
        codeUnitSystemSelected = unitSI;
    }
}

void unitClass::writeUnitSelected(QString system)
{
    if (system == strUnitSystemSelected)
        return;
    // Labels follow this string at once; other instances keep their choice until they read the
    // file again.
    strUnitSystemSelected = system;
    optfile::writeLine(kUnitPath, system);
}

QString unitClass::getStrUnitSystemSelected() { return strUnitSystemSelected; }

int unitClass::getCodeUnitSystemSelected() { return codeUnitSystemSelected; }

QString unitClass::getStringUnitSystemSelected(int index)
{
    // Both tables must keep the order of the label enum, with labelFlow last, because the bound
    // check relies on it.
    static const char *const si[] = {"l/m", "l", "h", "m", "cm", "mm", "m/min", "l/min"};
    static const char *const us[] = {"qt/yd", "qt", "h", "yd", "in", "mil", "yd/min", "gal/min"};
    if (index < 0 || index > labelFlow)
        return QString("");
    return QString(strUnitSystemSelected == QLatin1String("US") ? us[index] : si[index]);
}

int unitClass::getConversionVolume(int value, unsigned from, unsigned to) const
{
    return convert<int>(value, from, to, kLitresPerQuart, true);
}

int unitClass::getConversionPortata(int value, unsigned from, unsigned to, unsigned step) const
{
    double x = static_cast<double>(value);
    uint32_t u = 0;
    bool valid = true;
    if (from == 0 && to == 1)
        x = x * static_cast<double>(kQuartsPerYardPerLitrePerMetre);
    else if (from == 1 && to == 0)
        x = x / static_cast<double>(kQuartsPerYardPerLitrePerMetre);
    else if (!(from == to && from <= 1))
        valid = false;
    if (valid) {
        const double r = std::isnan(x) ? 0.0 : std::round(x);
        if (r <= 0.0)
            u = 0;
        else if (r >= 4294967295.0)
            u = UINT32_MAX;
        else
            u = static_cast<uint32_t>(r);
    }
    // A step of 0 rounds nothing.
    uint64_t result = u;
    if (step != 0) {
        const uint32_t rest = u % step;
        // With step 10, 242 leaves 2 and goes down to 240, while 245 leaves 5 and goes up to 250.
        // The half is a float because odd steps need it: 2.5 for step 5.
        if (static_cast<float>(rest) >= static_cast<float>(step) * 0.5f)
            result = (static_cast<uint64_t>(u / step) + 1) * step;
        else
            result = static_cast<uint64_t>(u / step) * step;
    }
    // Rounding up can pass 32 bits: 4294967295 with step 10 becomes 4294967300, hence the 64-bit
    // result. The capped value need not be a multiple of step.
    if (result > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(result);
}

qint64 unitClass::getConversionDistanzaMetri(qint64 value, unsigned from, unsigned to) const
{
    return convert<qint64>(value, from, to, kYardsPerMetre, false);
}

int unitClass::getConversionDistanzaCm(int value, unsigned from, unsigned to) const
{
    // A round trip can lose a little: 100 becomes 39, and 39 becomes 99.
    return convert<int>(value, from, to, kInchesPerCentimetre, false);
}

int unitClass::getConversionDistanzaMm(int value, unsigned from, unsigned to) const
{
    return convert<int>(value, from, to, kMilPerMillimetre, false);
}
