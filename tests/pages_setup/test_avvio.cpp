// The splash page: its form, and the software and file-system versions.
#include "avvio.h"
#include "setuptest.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace setuptest;

namespace {

// The pages are locals of each test body, so they are destroyed before this parent is. The order
// matters: a QObject deletes the children it still has, and a page on the stack must not be
// deleted that way.
class SplashPage : public ::testing::Test {
protected:
    hub parent;
};

const char kCreamOnTransparent[] = "background-color: \"transparent\";\ncolor: rgb(252, 240, 216);";

}  // namespace

TEST_F(SplashPage, FormAndFonts)
{
    avvio page(&parent);
    EXPECT_EQ(page.objectName(), "avvio");
    EXPECT_EQ(page.size(), QSize(272, 480));
    EXPECT_EQ(page.windowTitle(), "Form");
    EXPECT_EQ(page.styleSheet(), "");
    EXPECT_DOUBLE_EQ(page.windowOpacity(), 1.0);
    EXPECT_TRUE(page.testAttribute(Qt::WA_TranslucentBackground));

    struct {
        const char *name;
        QRect geometry;
        const char *style;
        int fontSize;  // 0: the form's none
        bool shown;
    } cases[] = {
        {"bckLabel", QRect(0, 0, 272, 480), "border-image: url(:/media/Avvio.png);", 0, true},
        {"waitLabel", QRect(0, 320, 271, 71), kCreamOnTransparent, 33, false},
        {"swVerLabel", QRect(0, 380, 271, 50), kCreamOnTransparent, 23, true},
        {"fsVerLabel", QRect(0, 420, 271, 50), kCreamOnTransparent, 23, true},
    };
    // A child widget counts as visible only when its ancestors are shown too, so the page is shown
    // before the loop reads isVisible. waitLabel must still come out hidden, on its own account.
    page.setVisible(true);
    for (const auto &c : cases) {
        QLabel *label = child<QLabel>(page, c.name);
        // Stops the test here when the label is missing, since the checks below dereference it.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), c.geometry) << c.name;
        EXPECT_EQ(label->styleSheet(), c.style) << c.name;
        EXPECT_EQ(label->isVisible(), c.shown) << c.name;
        // bckLabel has size 0 and skips both the font and the alignment check.
        if (c.fontSize != 0) {
            EXPECT_TRUE(isApplicationFont(label->font(), c.fontSize, QFont::Normal)) << c.name;
            EXPECT_EQ(label->alignment(), Qt::AlignCenter) << c.name;
        }
    }
    EXPECT_EQ(child<QLabel>(page, "waitLabel")->text(), "WAIT...");
    EXPECT_EQ(child<QLabel>(page, "bckLabel")->text(), "");
}

TEST_F(SplashPage, VersionLabels)
{
    // The label is the prefix, the file's text unchanged and one added line break. A missing file
    // must look the same as an empty one: "Fs Ver: " and the break.
    struct {
        const char *what;
        bool present;
        const char *fsVer;
        const char *shown;
    } cases[] = {
        {"sample file", true, "FS 1.2.0", "Fs Ver: FS 1.2.0\n"},
        // A text that ends in a line break leaves an empty line under it.
        {"line break at the end", true, "FS 2.0\n", "Fs Ver: FS 2.0\n\n"},
        {"two lines", true, "FS 2.0\nbuild 7", "Fs Ver: FS 2.0\nbuild 7\n"},
        {"empty file", true, "", "Fs Ver: \n"},
        {"no file", false, "", "Fs Ver: \n"},
    };
    for (const auto &c : cases) {
        // Removed before each case, so the row without a file does not find the text of the row
        // before it.
        boardfiles::removeAll("/opt/fsVer.txt");
        if (c.present)
            writeText("/opt/fsVer.txt", c.fsVer);
        // The file has to be in place before this line: the label is checked straight after
        // construction, with no show in between.
        avvio page(&parent);
        EXPECT_EQ(child<QLabel>(page, "swVerLabel")->text(), "Sw Ver: 1.5") << c.what;
        EXPECT_EQ(child<QLabel>(page, "fsVerLabel")->text(), c.shown) << c.what;
    }
}

// Writes no file itself, so it depends on what /opt/fsVer.txt holds when the test starts.
TEST_F(SplashPage, ReadsTheBoardsOwnVersionFile)
{
    // The terminal's sample file, as it lies on the board.
    avvio page(&parent);
    EXPECT_EQ(child<QLabel>(page, "fsVerLabel")->text(), "Fs Ver: FS 1.2.0\n");
}
