// The encoder reader and the push button that the application declares
// but never creates.
#include "encoderInput.h"
#include "mzrpushbutton.h"

#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(EncoderInput, WithoutItsDeviceTheReaderReportsAndReturns)
{
    // No /dev/input/encoder0 on this board.
    encoderInputClass reader;
    QSignalSpy events(&reader, &encoderInputClass::signalEncoderEvent);
    testing::internal::CaptureStderr();
    reader.slotProcess();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("KeyboardMonitor can't open input device: ", 0), 0u) << err;
    EXPECT_EQ(events.count(), 0);
}

TEST(PushButton, ItsOwnSlotsDoNothing)
{
    mzrPushButton button("F1", nullptr);
    EXPECT_EQ(button.text(), "F1");
    QSignalSpy clicked(&button, &QPushButton::clicked);
    button.click();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(button.isChecked());
}

TEST(EncoderInput, ADeviceThatIsNoInputDeviceIsClosedAgain)
{
    // A plain file where the event device should be: the version query fails.
    ASSERT_TRUE(QDir().mkpath("/dev/input"));
    {
        QFile f("/dev/input/encoder0");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(240, '\0'));
    }
    encoderInputClass reader;
    QSignalSpy events(&reader, &encoderInputClass::signalEncoderEvent);
    testing::internal::CaptureStderr();
    reader.slotProcess();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "KeyboardMonitor can't get version\n");
    EXPECT_EQ(events.count(), 0);
    QFile::remove("/dev/input/encoder0");
}
