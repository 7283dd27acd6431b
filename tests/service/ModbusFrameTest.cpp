// The frames the program builds, byte for byte, and the words of its " rec id" line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/service/ModbusExchange.h"
#include "tests/service/ServiceTestSupport.h"

namespace kestrune {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::WithCrc;

// The length is passed along because frames contain zero bytes, at which a plain C string would
// end.
std::string AsString(const uint8_t* bytes, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// The first two frames have their CRC written out; the others take it from the test's own helper.
// The last case shows that the builder checks no ranges: register 0xFFFF with a count of 0x1234 is
// framed like the rest.
TEST(ModbusFrames, ReadRequest) {
    struct Case {
        uint8_t slave;
        uint16_t first;
        uint16_t count;
        std::string expected;
    } const cases[] = {
        {1, 0, 1, Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A})},
        {0x11, 0x006B, 3, Bytes({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87})},
        {1, 208, 1, WithCrc(Bytes({0x01, 0x03, 0x00, 0xD0, 0x00, 0x01}))},
        {0xF7, 0xFFFF, 0x1234, WithCrc(Bytes({0xF7, 0x03, 0xFF, 0xFF, 0x12, 0x34}))},
    };
    for (const auto& c : cases) {
        const auto request = BuildReadRequest(c.slave, c.first, c.count);
        EXPECT_EQ(Hex(AsString(request.data(), request.size())), Hex(c.expected));
    }
}

TEST(ModbusFrames, WriteRequest) {
    ModbusBuffer request;
    const uint8_t data[] = {0x00, 0x0A, 0x01, 0x02};
    // Seven bytes of header, four of data and two of CRC make 13.
    ASSERT_EQ(BuildWriteRequest(0x11, 1, 2, data, sizeof data, request), 13u);
    EXPECT_EQ(
        Hex(AsString(request.data(), 13)),
        Hex(Bytes({0x11, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02, 0xC6, 0xF0})));
}

TEST(ModbusFrames, WriteRequestCarriesTheCallersDataAndTheLowByteOfTwiceTheCount) {
    // The byte count is 2 * k whatever the data length is: matching them is the caller's.
    ModbusBuffer request;
    const uint8_t data[] = {0xAB};
    // Twice 200 is 400, or 0x190, of which the byte count keeps 0x90. The size follows the data
    // actually given: 7 + 1 + 2 = 10.
    ASSERT_EQ(BuildWriteRequest(1, 26, 200, data, sizeof data, request), 10u);
    EXPECT_EQ(Hex(AsString(request.data(), 10)),
              Hex(WithCrc(Bytes({0x01, 0x10, 0x00, 0x1A, 0x00, 0xC8, 0x90, 0xAB}))));
}

TEST(ModbusFrames, WriteRequestNeverOutgrowsItsBuffer) {
    std::vector<uint8_t> data(kMaxWriteDataLength + 1, 0x55);
    ModbusBuffer request;
    request.fill(0xEE);

    // The longest data allowed fills the buffer to its last byte. The CRC in the final two bytes
    // is compared with one computed over everything before it.
    EXPECT_EQ(BuildWriteRequest(1, 0, 251, data.data(), kMaxWriteDataLength, request),
              kModbusBufferSize);
    const std::string whole = AsString(request.data(), request.size());
    EXPECT_EQ(Hex(whole.substr(kModbusBufferSize - 2)),
              Hex(WithCrc(whole.substr(0, kModbusBufferSize - 2)).substr(kModbusBufferSize - 2)));

    // Filled again so that the last check can tell an untouched buffer from the frame built above.
    request.fill(0xEE);
    EXPECT_EQ(BuildWriteRequest(1, 0, 252, data.data(), kMaxWriteDataLength + 1, request), 0u);
    // Null data with a length above zero is refused in the same way, with a size of 0.
    EXPECT_EQ(BuildWriteRequest(1, 0, 1, nullptr, 2, request), 0u);
    EXPECT_EQ(request[0], 0xEE) << "a refused request is not built";
}

// The received byte appears first as unsigned and last as signed, with the expected address
// between them. The two differ from 0x80 upwards: 0xFF reads as 255 and as -1.
TEST(ModbusFrames, ReceivedIdLineShowsTheByteUnsignedThenSigned) {
    struct Case {
        uint8_t received;
        uint8_t expected;
        const char* line;
    } const cases[] = {
        {2, 1, " rec id=2 , 1 ,2"},
        {0, 1, " rec id=0 , 1 ,0"},
        {0x80, 0x7F, " rec id=128 , 127 ,-128"},
        {0xFF, 1, " rec id=255 , 1 ,-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReceivedIdLine(c.received, c.expected), c.line);
    }
}

}  // namespace
}  // namespace kestrune
