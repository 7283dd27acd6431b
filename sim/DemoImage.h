// Made-up firmware images for the demo and the tests: well-formed Intel HEX in the shape
// that the inverter's bootloaders take, so a whole run can be watched without real
// firmware at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::demo {

// An extended address record, dataLines records of 16 bytes, the record at address 7FFE
// (before which the flasher verifies the device's checksum) and the end record: dataLines
// + 3 lines for images of up to 2047 data lines, a few address records more beyond.
std::string DspImageText(uint32_t dataLines);
// An extended address record, dataLines records of 16 bytes and the end record.
std::string McuImageText(uint32_t dataLines);

// One Intel HEX record with its checksum, upper-case, without a line end.
std::string IntelRecord(uint8_t type, uint16_t address, const std::string& data);

// One S2 record (24-bit address) with its checksum, upper-case, without a line end.
std::string S2Record(uint32_t address, const std::string& data);

// Lines 1..count of an image that is not the one being flashed: 16-byte data records
// whose sum is no image's under test, Intel HEX (intel) or S2 records, at the addresses
// of the first blocks.
std::vector<std::string> ForeignLines(int count, bool intel);

// Writes text to path; false (and nothing left behind half-written) on failure.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace sim::demo
