#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kestrune/service/ModbusCrc.h"
#include "tests/service/ServiceTestSupport.h"

namespace kestrune {
namespace {

using testing::BitwiseCrc;

TEST(ModbusCrcTables, AreTheTablesOfTheBitwiseCrc) {
    // Entry i is the CRC of the lone byte i run from a zero register: its low byte goes
    // first on the wire (the "high" table), its high byte second.
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
        EXPECT_EQ(kModbusCrcHighTable[i], crc & 0xFF) << "high table entry " << i;
        EXPECT_EQ(kModbusCrcLowTable[i], crc >> 8) << "low table entry " << i;
    }
    EXPECT_EQ((std::vector<int>{kModbusCrcHighTable[0], kModbusCrcHighTable[1],
                                kModbusCrcHighTable[2], kModbusCrcHighTable[3]}),
              (std::vector<int>{0x00, 0xC1, 0x81, 0x40}));
    EXPECT_EQ((std::vector<int>{kModbusCrcLowTable[0], kModbusCrcLowTable[1], kModbusCrcLowTable[2],
                                kModbusCrcLowTable[3]}),
              (std::vector<int>{0x00, 0xC0, 0xC1, 0x01}));
}

struct CrcCase {
    const char* what;
    std::string message;
    uint16_t expected;  // first byte on the wire * 256 + second
};

TEST(ModbusCrc, KnownFrames) {
    const CrcCase cases[] = {
        {"read one register at 0 from slave 1", testing::Bytes({1, 3, 0, 0, 0, 1}), 0x840A},
        {"the line standard's read example", testing::Bytes({0x11, 3, 0, 0x6B, 0, 3}), 0x7687},
        {"the line standard's write example",
         testing::Bytes({0x11, 0x10, 0, 1, 0, 2, 4, 0, 0x0A, 1, 2}), 0xC6F0},
        {"the CRC catalogue's check string", "123456789", 0x374B},
        {"nothing at all: the start value", "", 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModbusCrc(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size()),
                  c.expected)
            << c.what;
    }
}

TEST(ModbusCrc, AgreesWithTheBitwiseCrcAtEveryLengthUpToAFullRequestBuffer) {
    // Lengths beyond 255 are those of a long write request; the table index stays a byte.
    // The vector ends where the longest message does, so a read past it shows under ASan.
    std::mt19937 random(20240203);
    std::vector<uint8_t> message(600);
    for (auto& b : message) b = static_cast<uint8_t>(random());
    for (std::size_t length = 0; length <= message.size(); ++length) {
        const uint16_t reference = BitwiseCrc(message.data(), length);
        const uint16_t sendingOrder =
            static_cast<uint16_t>((reference & 0xFF) << 8 | reference >> 8);
        ASSERT_EQ(ModbusCrc(message.data(), length), sendingOrder) << "length " << length;
    }
}

}  // namespace
}  // namespace kestrune
