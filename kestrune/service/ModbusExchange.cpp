#include "kestrune/service/ModbusExchange.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "kestrune/service/ModbusCrc.h"
#include "platform/Clock.h"

namespace kestrune {

namespace {

void PutCrc(uint8_t* frame, std::size_t length) {
    const uint16_t crc = ModbusCrc(frame, length);
    frame[length] = static_cast<uint8_t>(crc >> 8);
    frame[length + 1] = static_cast<uint8_t>(crc & 0xFF);
}

bool CrcMatches(const uint8_t* frame, std::size_t length, uint8_t first, uint8_t second) {
    const uint16_t crc = ModbusCrc(frame, length);
    return static_cast<uint8_t>(crc >> 8) == first && static_cast<uint8_t>(crc & 0xFF) == second;
}

}  // namespace

std::array<uint8_t, 8> BuildReadRequest(uint8_t slave, uint16_t firstRegister,
                                        uint16_t registerCount) {
    std::array<uint8_t, 8> request{
        slave,
        kReadHoldingRegisters,
        static_cast<uint8_t>(firstRegister >> 8),
        static_cast<uint8_t>(firstRegister & 0xFF),
        static_cast<uint8_t>(registerCount >> 8),
        static_cast<uint8_t>(registerCount & 0xFF),
        0,
        0,
    };
    PutCrc(request.data(), 6);
    return request;
}

std::size_t BuildWriteRequest(uint8_t slave, uint16_t firstRegister, uint16_t registerCount,
                              const uint8_t* data, std::size_t length, ModbusBuffer& request) {
    if (length > kMaxWriteDataLength || (data == nullptr && length > 0)) {
        return 0;
    }
    request.fill(0);
    request[0] = slave;
    request[1] = kWriteMultipleRegisters;
    request[2] = static_cast<uint8_t>(firstRegister >> 8);
    request[3] = static_cast<uint8_t>(firstRegister & 0xFF);
    request[4] = static_cast<uint8_t>(registerCount >> 8);
    request[5] = static_cast<uint8_t>(registerCount & 0xFF);
    request[6] = static_cast<uint8_t>((registerCount * 2u) & 0xFF);
    for (std::size_t i = 0; i < length; ++i) {
        request[7 + i] = data[i];
    }
    PutCrc(request.data(), 7 + length);
    return 9 + length;
}

std::string ReceivedIdLine(uint8_t receivedId, uint8_t expectedId) {
    char line[64];
    std::snprintf(line, sizeof line, kReceivedIdFormat, static_cast<int>(receivedId),
                  static_cast<int>(expectedId), static_cast<int>(static_cast<int8_t>(receivedId)));
    return line;
}

namespace {

// Modbus RTU ends a frame with 3.5 character times of silence (11 bits a character),
// counted at the service line's 2400 baud, the slowest rate the line runs at. A host sees
// the line through its serial driver, which hands received bytes over in batches (a USB
// adapter every 16 ms, some slower): a gap shorter than a batch's delay says nothing
// about the line, so the wait for silence is never shorter than kHostQuietMs.
constexpr uint32_t kCharacterSilenceMs =
    (35u * 11u * 1000u + 10u * kModbusLineBaud - 1u) / (10u * kModbusLineBaud);
constexpr uint32_t kHostQuietMs = 50;
constexpr uint32_t kFrameSilenceMs = std::max(kCharacterSilenceMs, kHostQuietMs);

// After a failed attempt the slave may still be sending: a reply that came late or in
// pieces, another slave's, the rest of an oversized one. RTU frames carry no transaction
// number, so that tail would pass for the start of the next attempt's reply. What comes is
// dropped until the line has been quiet for a frame gap; a line that never goes quiet is
// given up on after a reply time-out, and the next attempt takes its chance.
void AwaitLineSilence(SerialLink& link) {
    const uint32_t start = platform::TickMs();
    uint8_t dropped[64];
    while (platform::TickMs() - start < kModbusReplyTimeoutMs) {
        if (link.ReadBytes(dropped, sizeof dropped, kFrameSilenceMs) == 0) return;
        if (platform::ShutdownRequested()) return;
    }
}

}  // namespace

ReadReplyOutcome ReadReadReply(uint8_t slave, const ReplyBytes& read, ModbusBuffer& reply) {
    reply.fill(0);
    if (read(reply.data(), 3) < 3) return ReadReplyOutcome::ShortHeader;
    // An exception reply (function 0x83) ends here too.
    if (reply[0] != slave || reply[1] != kReadHoldingRegisters) return ReadReplyOutcome::WrongId;
    const std::array<uint8_t, 3> header{reply[0], reply[1], reply[2]};
    const std::size_t byteCount = header[2];
    reply.fill(0);
    const std::size_t got = read(reply.data(), byteCount + 2);
    // An oversized reply is still read to its end (it fits the buffer: at most 257 bytes),
    // so that its tail cannot pass for the start of the next attempt's reply.
    if (got < byteCount + 2 || byteCount > kMaxReplyByteCount) return ReadReplyOutcome::ShortBody;
    std::array<uint8_t, 3 + kMaxReplyByteCount> framed{};
    std::copy(header.begin(), header.end(), framed.begin());
    std::copy(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(byteCount),
              framed.begin() + 3);
    return CrcMatches(framed.data(), 3 + byteCount, reply[byteCount], reply[byteCount + 1])
               ? ReadReplyOutcome::Good
               : ReadReplyOutcome::BadCrc;
}

bool ReadWriteReply(uint8_t slave, const ReplyBytes& read) {
    std::array<uint8_t, 8> reply{};
    if (read(reply.data(), reply.size()) < reply.size()) return false;
    return reply[0] == slave && reply[1] == kWriteMultipleRegisters &&
           CrcMatches(reply.data(), 6, reply[6], reply[7]);
}

bool ReadRegisters(Flasher& flasher, uint8_t slave, uint16_t firstRegister, uint16_t registerCount,
                   ModbusBuffer& reply) {
    const std::array<uint8_t, 8> request = BuildReadRequest(slave, firstRegister, registerCount);
    SerialLink& link = flasher.link;
    const ReplyBytes read = [&link](uint8_t* destination, std::size_t n) {
        return link.ReadBytes(destination, n, kModbusReplyTimeoutMs);
    };
    auto attempt = [&] {
        link.receiveBuffer.Reset();
        if (!link.WriteCommand(request.data(), request.size(), kModbusWriteWaitMs)) {
            flasher.dialog.LogError(kSendModbusDataFail);
            return false;
        }
        switch (ReadReadReply(slave, read, reply)) {
            case ReadReplyOutcome::Good:
                return true;
            case ReadReplyOutcome::ShortHeader:
                flasher.dialog.LogError(kReadModbusHeaderFail);
                break;
            case ReadReplyOutcome::WrongId:
                flasher.dialog.LogError(ReceivedIdLine(reply[0], slave));
                break;
            case ReadReplyOutcome::ShortBody:
                flasher.dialog.LogError(kReadModbusBodyFail);
                break;
            case ReadReplyOutcome::BadCrc:
                flasher.dialog.LogError(kCrcCheckFail);
                break;
        }
        return false;
    };
    for (int i = 0; i < kModbusAttempts; ++i) {
        if (attempt()) return true;
        AwaitLineSilence(link);
    }
    return false;
}

bool WriteRegisters(Flasher& flasher, uint8_t slave, uint16_t firstRegister, uint16_t registerCount,
                    const uint8_t* data, std::size_t length) {
    ModbusBuffer request;
    const std::size_t requestLength =
        BuildWriteRequest(slave, firstRegister, registerCount, data, length, request);
    if (requestLength == 0) {
        return false;
    }
    SerialLink& link = flasher.link;
    const ReplyBytes read = [&link](uint8_t* destination, std::size_t n) {
        return link.ReadBytes(destination, n, kModbusReplyTimeoutMs);
    };
    auto attempt = [&] {
        link.receiveBuffer.Reset();
        if (!link.WriteCommand(request.data(), requestLength, kModbusWriteWaitMs)) {
            return false;
        }
        return ReadWriteReply(slave, read);
    };
    for (int i = 0; i < kModbusAttempts; ++i) {
        if (attempt()) return true;
        AwaitLineSilence(link);
    }
    return false;
}

}  // namespace kestrune
