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
