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
        {"&h378", 0x378}, {"&h278", 0x278}, {"&H3BC", 0x3BC}, {"&h3bc", 0x3BC}, {"&h1", 0x1}, {"&h7ffe", 0x7FFE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portbase(c.text), c.base) << c.text;
    }
}

TEST(PortBase, RefusesTextThatIsNotAPortAndNamesIt)
{
    // Never a silent 0 and never port 0: every one of these must be refused.
    for (const char* text : {"", "&h", "378", "0x378", "&h37g", "&h 378", "&h378 ", "&h0", "&h0000", "&h7fff",
                             "&hffff", "&h10000", "&o378", "h378"}) {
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
