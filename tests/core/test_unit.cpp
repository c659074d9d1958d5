// The unit system setting and the conversions.
#include "boardfiles.h"
#include "unit.h"

#include <QDir>
#include <climits>
#include <gtest/gtest.h>

using namespace boardfiles;

namespace {

// Checks unitClass on two sides: its arithmetic between system 0 (SI) and system 1 (US), and the
// system choice it keeps in a single settings file. Each test starts from a cleared state, puts
// the file into the condition it needs and then constructs the object, because construction is
// when the setting is read. From then on the object holds a system string and a numeric code, and
// the tests follow how these two, the labels and the file move at different moments. Sync counts
// and file stamps reveal writes that the content alone would not show.
const char kCfg[] = "/opt/unit.cfg";

class Unit : public ::testing::Test {
protected:
    // Runs before each test, so a file or folder left at the path by one test cannot decide the
    // system the next one reads.
    void SetUp() override { clearOpt(); }
};

}  // namespace

// The calls run while the table is being built; the loop only compares results. Rounding to the
// step comes after the conversion: 800 from SI to US is 773 with step 1 and 770 with step 10.
// Going back, 770 gives 800 again.
TEST_F(Unit, Conversions)
{
    unitClass u;
    struct Case {
        const char *what;
        // Wider than int because the distance rows exceed 32 bits: 4294967295 converted to US is
        // 4697019391.
        long long got;
        long long expect;
    } cases[] = {
        // Flow rate per distance, rounded to the step, halves upwards.
        {"portata 800 SI->US step 10", u.getConversionPortata(800, 0, 1, 10), 770},
        {"portata 770 US->SI step 10", u.getConversionPortata(770, 1, 0, 10), 800},
        {"portata 805 SI->SI step 10", u.getConversionPortata(805, 0, 0, 10), 810},
        {"portata 804 SI->SI step 10", u.getConversionPortata(804, 0, 0, 10), 800},
        {"portata 800 SI->US step 1", u.getConversionPortata(800, 0, 1, 1), 773},
        {"portata 800 US->SI step 10 (the US limit)", u.getConversionPortata(800, 1, 0, 10), 830},
        {"portata 200 SI->US step 10", u.getConversionPortata(200, 0, 1, 10), 190},
        {"portata 250 SI->US step 10", u.getConversionPortata(250, 0, 1, 10), 240},
        {"portata -10 SI->SI", u.getConversionPortata(-10, 0, 0, 10), 0},
        {"portata -10 SI->US", u.getConversionPortata(-10, 0, 1, 10), 0},
        {"portata invalid system", u.getConversionPortata(800, 2, 0, 10), 0},
        {"portata invalid target", u.getConversionPortata(800, 1, 1000, 10), 0},
        {"portata step 0 rounds nothing", u.getConversionPortata(805, 0, 0, 0), 805},
        {"portata saturates", u.getConversionPortata(INT_MAX, 1, 0, 10), INT_MAX},
        // Volume: litres and quarts, halves away from zero, sign kept.
        {"volume 1000 SI->US", u.getConversionVolume(1000, 0, 1), 1057},
        {"volume 1000 US->SI", u.getConversionVolume(1000, 1, 0), 946},
        {"volume -1000 SI->US", u.getConversionVolume(-1000, 0, 1), -1057},
        {"volume same system", u.getConversionVolume(-10, 1, 1), -10},
        {"volume invalid", u.getConversionVolume(1000, 0, 2), 0},
        {"volume saturates", u.getConversionVolume(INT_MAX, 0, 1), INT_MAX},
        {"volume saturates below", u.getConversionVolume(INT_MIN, 0, 1), INT_MIN},
        // Distances.
        {"metres 1000 SI->US", u.getConversionDistanzaMetri(1000, 0, 1), 1094},
        {"metres 1000 US->SI", u.getConversionDistanzaMetri(1000, 1, 0), 914},
        {"metres invalid", u.getConversionDistanzaMetri(1000, 3, 3), 0},
        {"metres 1524 SI->SI", u.getConversionDistanzaMetri(1524, 0, 0), 1524},
        // The largest distance of the bus stays positive, also converted.
        {"metres 4294967295 SI->SI", u.getConversionDistanzaMetri(4294967295LL, 0, 0), 4294967295LL},
        {"metres 4294967295 SI->US", u.getConversionDistanzaMetri(4294967295LL, 0, 1), 4697019391LL},
        {"metres 4294967295 US->SI", u.getConversionDistanzaMetri(4294967295LL, 1, 0), 3927329766LL},
        {"cm 100 SI->US", u.getConversionDistanzaCm(100, 0, 1), 39},
        {"cm 254 US->SI", u.getConversionDistanzaCm(100, 1, 0), 254},
        {"cm invalid", u.getConversionDistanzaCm(100, 1, 2), 0},
        {"mm 12 SI->US", u.getConversionDistanzaMm(12, 0, 1), 472},
        {"mm 472 US->SI", u.getConversionDistanzaMm(472, 1, 0), 12},
        {"mm 110 SI->US", u.getConversionDistanzaMm(110, 0, 1), 4331},
        {"mm invalid", u.getConversionDistanzaMm(12, 2, 1), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.expect) << c.what;
}

// The file is removed between the two constructions, so one object holds US and the other falls
// back to SI. The US labels must still come out afterwards, which shows they depend on the object
// and not on a fresh look at the file.
TEST_F(Unit, Labels)
{
    writeBytes(kCfg, utf16le("US\n"));
    unitClass us;
    removeAll(kCfg);
    unitClass si;
    const char *siLabels[] = {"l/m", "l", "h", "m", "cm", "mm", "m/min", "l/min"};
    const char *usLabels[] = {"qt/yd", "qt", "h", "yd", "in", "mil", "yd/min", "gal/min"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(si.getStringUnitSystemSelected(i), siLabels[i]) << i;
        EXPECT_EQ(us.getStringUnitSystemSelected(i), usLabels[i]) << i;
    }
    // The valid indices are 0 to 7; these values lie just outside on both sides and far beyond,
    // and must give an empty string in either system.
    for (int i : {-1, 8, 100}) {
        EXPECT_EQ(si.getStringUnitSystemSelected(i), "") << i;
        EXPECT_EQ(us.getStringUnitSystemSelected(i), "") << i;
    }
}

TEST_F(Unit, SettingFallBacks)
{
    struct {
        const char *name;
        // Tells a missing file from an empty one, since both rows carry no bytes.
        bool present;
        QByteArray bytes;
        const char *system;
        int code;
    } cases[] = {
        {"missing", false, {}, "SI", 0},
        {"empty file", true, QByteArray(), "SI", 0},
        {"empty first line", true, utf16le("\nUS\n"), "SI", 0},
        {"SI", true, utf16le("SI\n"), "SI", 0},
        {"US", true, utf16le("US\n"), "US", 1},
        {"US with mark", true, utf16le("US\n", true), "US", 1},
        {"US big-endian", true, utf16be("US\n", true), "US", 1},
        {"US CR LF", true, utf16le("US\r\n"), "US", 1},
        {"lower case", true, utf16le("us\n"), "SI", 0},
        {"unknown", true, utf16le("Imperial\n"), "SI", 0},
        {"blank after", true, utf16le("US \n"), "SI", 0},
    };
    for (const auto &c : cases) {
        // SetUp runs once per test, not per row, so the previous row's file has to go here or the
        // "missing" case would depend on its position.
        removeAll(kCfg);
        if (c.present)
            writeBytes(kCfg, c.bytes);
        unitClass u;
        EXPECT_EQ(u.getStrUnitSystemSelected(), c.system) << c.name;
        EXPECT_EQ(u.getCodeUnitSystemSelected(), c.code) << c.name;
        // Nothing is written back.
        EXPECT_EQ(exists(kCfg), c.present) << c.name;
        if (c.present) {
            // Existence alone would miss a fallback that replaced the unknown text with the
            // default, for example "us" with "SI".
            EXPECT_EQ(readBytes(kCfg), c.bytes) << c.name;
        }
    }
}

TEST_F(Unit, StoringWritesOnlyAChangedSystem)
{
    unitClass u;
    ASSERT_EQ(u.getStrUnitSystemSelected(), "SI");
    const int syncs = syncCount();
    // The object already holds SI, so the call must not create the file even though none exists.
    u.writeUnitSelected("SI");
    EXPECT_FALSE(exists(kCfg));
    EXPECT_EQ(syncCount(), syncs);

    u.writeUnitSelected("US");
    EXPECT_EQ(readBytes(kCfg), utf16le("US\n"));
    EXPECT_EQ(syncCount(), syncs + 1);
    // The labels follow the string at once, the code at the next read.
    EXPECT_EQ(u.getStringUnitSystemSelected(0), "qt/yd");
    EXPECT_EQ(u.getCodeUnitSystemSelected(), 0);
    // Reading back moves the code from 0 to 1, so the stored text must also be one the reader
    // accepts.
    u.readUnitSelected();
    EXPECT_EQ(u.getCodeUnitSystemSelected(), 1);

    // Rewriting the same system would leave identical bytes, so only the stamp and the sync count
    // can show that the file was left alone.
    const Stamp before = backdate(kCfg);
    const int afterRead = syncCount();
    u.writeUnitSelected("US");
    EXPECT_EQ(stamp(kCfg), before);
    EXPECT_EQ(syncCount(), afterRead);
}

TEST_F(Unit, AnUnwritableFileKeepsTheSystemInMemoryOnly)
{
    // A folder under the file's own name makes opening it for writing fail whatever the user's
    // rights, where permission bits would not stop root.
    QDir().mkpath(kCfg);
    unitClass u;  // a folder cannot be read as a file: SI
    const int syncs = syncCount();
    u.writeUnitSelected("US");
    EXPECT_EQ(u.getStrUnitSystemSelected(), "US");
    // The count stays put because the failed write never reaches a sync, although the string has
    // already changed to US.
    EXPECT_EQ(syncCount(), syncs);
}
