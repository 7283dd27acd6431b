// MCU images for the upgrader's tests: S2 records with correct record checksums, and
// whole image files whose blocks (the records the upgrader sends) are known apart from
// the lines it must leave alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace upgrader::testing {

// An S2 record at address; without data, 16 bytes that differ from address to address.
std::string S2At(uint32_t address, std::vector<uint8_t> data = {});

struct McuImage {
    std::vector<std::string> lines;   // the file, line by line
    std::vector<std::string> blocks;  // the S2 records outside 0xC000..0x13FFF, in file order
};

// An image of blockCount blocks: an S0 header, S2 records, the verification record (at
// 023FFE) as block verifyBlock (0: none), records inside 0xC000..0x13FFF, an S1 and an
// S3 record (none of them blocks), a blank line and the S8 end record.
McuImage MakeMcuImage(int blockCount, int verifyBlock = 0);

}  // namespace upgrader::testing
