/*
 * Builds S-record text and whole MCU images from it. A record grows from its address bytes, then
 * its data, and last the count and checksum that frame them. The image builder fills two lists in
 * one pass, every file line and the subset that counts as blocks, so a test can compare what a
 * device holds with the second.
 */
#include "tests/upgrader/mcu/McuTestKit.h"

#include <cstdio>

namespace upgrader::testing {
namespace {

// type, then the count byte, then the given bytes, then the one's-complement checksum.
std::string Record(char type, const std::vector<uint8_t>& bytes) {
    std::string text = {'S', type};
    // The count includes the checksum byte, and the checksum covers the count. For address 023FFE
    // with data 5A A5 the count is 06, the sum 0x244 and the checksum BB.
    unsigned sum = static_cast<unsigned>(bytes.size() + 1);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFFu);
    text += hex;
    for (uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += hex;
        sum += byte;
    }
    std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFFu);
    return text + hex;
}

std::vector<uint8_t> Address(uint32_t address, int bytes) {
    std::vector<uint8_t> out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(address >> shift));
    }
    return out;
}

std::string WithData(char type, uint32_t address, int addressBytes, std::vector<uint8_t> data) {
    std::vector<uint8_t> bytes = Address(address, addressBytes);
    if (data.empty()) {
        // Cut to a byte, the pattern shifts by 0x70 at each position between blocks 16 addresses
        // apart.
        for (unsigned k = 0; k < 16; ++k) data.push_back(static_cast<uint8_t>(address * 7 + k * 29));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Record(type, bytes);
}

}  // namespace

std::string S2At(uint32_t address, std::vector<uint8_t> data) {
    return WithData('2', address, 3, std::move(data));
}

McuImage MakeMcuImage(int blockCount, int verifyBlock) {
    McuImage image;
    image.lines.push_back(Record('0', {0x00, 0x00, 'm', 'c', 'u'}));
    // Without a verification block, 2048 blocks fit before the addresses reach 0xC000.
    uint32_t address = 0x4000;
    for (int n = 1; n <= blockCount; ++n) {
        std::string block;
        if (n == verifyBlock) {
            block = S2At(0x023FFE, {0x5A, 0xA5});
            // Blocks after the verification record continue above it, clear of the window.
            address = 0x30000;
        } else {
            block = S2At(address);
            address += 16;
        }
        image.lines.push_back(block);
        image.blocks.push_back(block);
        if (n == 2) {
            // The window the MCU's bootloader itself lives in: never sent.
            image.lines.push_back(S2At(0xC000));
            // Its 16 bytes end at 0x13FFF, the window's last address.
            image.lines.push_back(S2At(0x13FF0));
            image.lines.push_back(WithData('1', 0x2000, 2, {}));
            image.lines.push_back(WithData('3', 0x40000, 4, {}));
            image.lines.push_back("");
        }
    }
    image.lines.push_back(Record('8', {0x00, 0x40, 0x00}));
    return image;
}

}  // namespace upgrader::testing
