// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/port_io.h"
#include "portio/port_names.h"
#include "sensor/port_selection.h"

#include <gtest/gtest.h>

#include <string>

namespace korvix {
namespace {

TEST(PortBase, ParsesHexadecimalSelectionTexts)
{
    const struct {
        const char* text;
        int base;
    } cases[] = {
        {"&h378", 0x378}, {"&h278", 0x278}, {"&H3BC", 0x3BC}, {"&h3bc", 0x3BC}, {"&h1", 0x1},
        {"&h7FFF", 0x7FFF}, {"&h8000", 0x8000}, {"&hD010", 0xD010}, {"&hd010", 0xD010}, {"&HD010", 0xD010},
        {"&hFFFE", 0xFFFE}, {"&h0378", 0x378},
    };
    for (const auto& c : cases) {
        // The same 16 bits a 16-bit port call takes, whatever their sign.
        EXPECT_EQ(portNumber(portbase(c.text)), c.base) << c.text;
        EXPECT_EQ(portText(c.text), hexPortName(c.base)) << c.text;
    }
    EXPECT_EQ(portText("&hd010"), "&hD010");
}

TEST(PortBase, ThePortListHasTheTwoBasesFirstThenTheMachinesOwn)
{
    EXPECT_EQ(portChoices({}), (std::vector<std::string>{"&h378", "&h278"}));
    EXPECT_EQ(portChoices({0xD010, 0x378, 0xCC00}), (std::vector<std::string>{"&h378", "&h278", "&hD010", "&hCC00"}));
}

TEST(PortBase, RefusesTextThatIsNotAPortAndNamesIt)
{
    // Never a silent 0 and never port 0: every one of these must be refused.
    for (const char* text : {"", "&h", "378", "0x378", "&h37g", "&h 378", "&h378 ", "&h0", "&h0000", "&hFFFF",
                             "&hffff", "&h10000", "&h0D010", "&h-378", "&h+378", "-&h378", "&o378", "h378"}) {
        try {
            portbase(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const PortSelectionError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + text + "\""), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace korvix
