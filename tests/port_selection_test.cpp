// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/port_io.h"
#include "portio/port_names.h"
#include "sensor/port_selection.h"

#include <gtest/gtest.h>

#include <string>

namespace korvix {
namespace {

// Capitals in the prefix or digits and a leading zero all lead to the same base, up to &hFFFE.
// From &h8000 up, the value is negative when held in a signed 16-bit port: 0xD010 is 53264, but
// -12272 with a sign. So the result goes through portNumber before it is compared.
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
        // The normal form has a small h, capital digits and no leading zero, so "&h0378" becomes
        // "&h378".
        EXPECT_EQ(portText(c.text), hexPortName(c.base)) << c.text;
    }
    EXPECT_EQ(portText("&hd010"), "&hD010");
}

TEST(PortBase, ThePortListHasTheTwoBasesFirstThenTheMachinesOwn)
{
    EXPECT_EQ(portChoices({}), (std::vector<std::string>{"&h378", "&h278"}));
    // 0x378 is listed by the machine too but must not show twice; the others keep the order they
    // were given in.
    EXPECT_EQ(portChoices({0xD010, 0x378, 0xCC00}), (std::vector<std::string>{"&h378", "&h278", "&hD010", "&hCC00"}));
}

// Blanks, signs, other prefixes and a fifth digit are all refused, even in "&h0D010", whose value
// would fit. Zero and &hFFFF lie just outside the accepted range.
TEST(PortBase, RefusesTextThatIsNotAPortAndNamesIt)
{
    // Never a silent 0 and never port 0: every one of these must be refused.
    for (const char* text : {"", "&h", "378", "0x378", "&h37g", "&h 378", "&h378 ", "&h0", "&h0000", "&hFFFF",
                             "&hffff", "&h10000", "&h0D010", "&h-378", "&h+378", "-&h378", "&o378", "h378"}) {
        try {
            portbase(text);
            // Reached only when portbase threw nothing.
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const PortSelectionError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + text + "\""), std::string::npos) << e.what();
        }
    }
}

// The limits are worded with the prefix the user typed, 0x or &h. Each row holds just a part of
// the message, so the check is a search and not a comparison.
TEST(PortBase, ARefusalSaysWhatIsWrongInTheFormTheAddressCameIn)
{
    const struct {
        const char* argument;
        const char* says;
    } cases[] = {
        {"&h0", "\"&h0\" is not a parallel port address: outside the range &h1 to &hFFFE"},
        {"&HFFFF", "outside the range &h1 to &hFFFE"},
        {"0x0", "\"0x0\" is not a parallel port address: outside the range 0x1 to 0xFFFE"},
        {"0XFFFF", "outside the range 0x1 to 0xFFFE"},
        {"0x10000", "too many digits: at most four, 0x1 to 0xFFFE"},
        {"&h10000", "too many digits: at most four, &h1 to &hFFFE"},
        {"0x", "expected hexadecimal digits after \"0x\""},
        {"0x37g", "expected \"0x\" and one to four hexadecimal digits, such as \"0x378\""},
        {"&h37g", "expected \"&h\" and one to four hexadecimal digits, such as \"&h378\""},
        {"378", "expected \"&h\" and hexadecimal digits"},
        // What came from outside is quoted: escapes shown, never sent.
        {"&h\x1b[2J", "\"&h\\x1b[2J\" is not a parallel port address"},
    };
    for (const auto& c : cases) {
        try {
            portTextFromArgument(c.argument);
            ADD_FAILURE() << "accepted " << c.argument;
        } catch (const PortSelectionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // An accepted 0x address comes back in the &h form, without its leading zero.
    EXPECT_EQ(portTextFromArgument("0x0378"), "&h378");
}

}  // namespace
}  // namespace korvix
