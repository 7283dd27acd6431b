// The inverter's reply to "QPIGS": 21 fields apart by one blank after the opening
// parenthesis, each a figure with its unit or a set of status bits. The table is the one a
// technician reads the line by; the raw line stays what the inverter sent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct StatusField {
    const char* key;   // the JSON name: "grid_voltage"
    const char* name;  // the words: "grid voltage"
    const char* unit;  // "V", "Hz", ...; empty for status bits and counts
    bool bits;         // a row of status bits, kept as its digits
};

inline constexpr StatusField kStatusFields[] = {
    {"grid_voltage", "grid voltage", "V", false},
    {"grid_frequency", "grid frequency", "Hz", false},
    {"output_voltage", "AC output voltage", "V", false},
    {"output_frequency", "AC output frequency", "Hz", false},
    {"output_apparent_power", "output apparent power", "VA", false},
    {"output_active_power", "output active power", "W", false},
    {"load", "load", "%", false},
    {"bus_voltage", "DC bus voltage", "V", false},
    {"battery_voltage", "battery voltage", "V", false},
    {"battery_charging_current", "battery charging current", "A", false},
    {"battery_capacity", "battery capacity", "%", false},
    {"heat_sink_temperature", "heat sink temperature", "degrees C", false},
    {"pv_input_current", "PV input current", "A", false},
    {"pv_input_voltage", "PV input voltage", "V", false},
    {"scc_battery_voltage", "battery voltage at the solar charger", "V", false},
    {"battery_discharge_current", "battery discharge current", "A", false},
    {"status_bits", "status bits b7..b0", "", true},
    {"fan_voltage_offset", "battery voltage offset for the fans", "x 10 mV", false},
    {"eeprom_version", "EEPROM version", "", false},
    {"pv_charging_power", "PV charging power", "W", false},
    {"status_bits_high", "status bits b10..b8", "", true},
};
inline constexpr std::size_t kStatusFieldCount = sizeof kStatusFields / sizeof kStatusFields[0];

// The values of a status line, in the table's order: nothing when the line is not one (no
// "(" at its start, another number of fields, a figure that is no decimal number or bits
// that are not 0 and 1), so that line noise is never shown as a reading.
std::optional<std::vector<std::string>> ReadStatusReply(const std::string& line);

// A figure as a JSON number ("0115" is 115, "026.50" is 26.50): leading zeros dropped.
std::string StatusNumberJson(const std::string& value);

}  // namespace kestrune
