// SPDX-License-Identifier: GPL-3.0-or-later
// Which --port values name a sensor board's serial device, and the port
// list's entries for them.
#include "portio/serial_line.h"
#include "app/sensor_board.h"

#include <gtest/gtest.h>

namespace korvix {
namespace {

// Checks which texts count as serial device names, and that a port list entry can be turned back
// into the device it was made from. The accepted names depend on the platform the test is built
// for, while parallel port addresses are refused on both.
TEST(SerialNames, APortValueNamesASerialDeviceOnlyInThisSystemsForm)
{
    const struct {
        const char* text;
        bool serial;
    } cases[] = {
#ifdef _WIN32
        {"COM3", true}, {"com12", true}, {"\\\\.\\COM3", true}, {"COM", false}, {"COM3x", false},
        {"/dev/ttyACM0", false},
#else
        {"/dev/ttyACM0", true}, {"/dev/serial/by-id/usb-x", true}, {"COM3", false}, {"dev/ttyACM0", false},
#endif
        {"&h378", false}, {"0x378", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(namesSerialDevice(c.text), c.serial) << c.text;
}

TEST(SerialNames, APortListEntryNamesItsDevice)
{
    const SerialDevice device{"/dev/ttyACM0", "USB serial", true};
    // The device name stands between the prefix and the bracket, where serialDeviceOfChoice finds
    // it again.
    EXPECT_EQ(serialChoiceText(device), "Serial /dev/ttyACM0 (USB serial)");
    EXPECT_EQ(serialDeviceOfChoice(serialChoiceText(device)), "/dev/ttyACM0");
    // Reading an entry back does not depend on the platform's own name form.
    EXPECT_EQ(serialDeviceOfChoice("Serial COM3 (USB serial)"), "COM3");
    // An entry that is not serial gives an empty string instead of an error.
    EXPECT_EQ(serialDeviceOfChoice("&h378"), "");
}

}  // namespace
}  // namespace korvix
