// kestrune's Modbus reply path: any bytes as the reply to a read and to a write, through
// the same reading that ReadRegisters and WriteRegisters do on the line, against a plain
// reading of the frame with a bit-by-bit CRC (sent low byte first).
//
// Input: the slave address, then the bytes that arrived within the time-outs.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "kestrune/service/ModbusCrc.h"
#include "kestrune/service/ModbusExchange.h"

namespace {

using fuzz::Check;
using kestrune::ReadReplyOutcome;

uint16_t BitwiseCrc(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

bool CrcAt(const uint8_t* frame, size_t length) {
    const uint16_t crc = BitwiseCrc(frame, length);
    return frame[length] == (crc & 0xFF) && frame[length + 1] == (crc >> 8);
}

// The arrived bytes, handed out in order as each read asks for them.
class Arrived {
  public:
    Arrived(const uint8_t* bytes, size_t count) : bytes_(bytes), count_(count) {}
    kestrune::ReplyBytes Reader() {
        return [this](uint8_t* destination, size_t n) {
            const size_t take = std::min(n, count_ - taken_);
            if (take > 0) std::memcpy(destination, bytes_ + taken_, take);
            taken_ += take;
            return take;
        };
    }
    size_t Taken() const { return taken_; }

  private:
    const uint8_t* bytes_;
    size_t count_;
    size_t taken_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t slave = data[0];
    // The frame in a block of exactly its size, so that a read past it is caught.
    const std::string frame(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto* s = reinterpret_cast<const uint8_t*>(frame.data());
    const size_t n = frame.size();

    const uint16_t table = kestrune::ModbusCrc(s, n);
    const uint16_t bitwise = BitwiseCrc(s, n);
    Check(table >> 8 == (bitwise & 0xFF) && (table & 0xFF) == bitwise >> 8, "ModbusCrc");

    // A read.
    ReadReplyOutcome want = ReadReplyOutcome::Good;
    const size_t byteCount = n >= 3 ? s[2] : 0;
    if (n < 3) {
        want = ReadReplyOutcome::ShortHeader;
    } else if (s[0] != slave || s[1] != 3) {
        want = ReadReplyOutcome::WrongId;
    } else if (byteCount > 127 || n < 3 + byteCount + 2) {
        want = ReadReplyOutcome::ShortBody;
    } else if (!CrcAt(s, 3 + byteCount)) {
        want = ReadReplyOutcome::BadCrc;
    }
    // The caller's buffer in a block of its own: a byte stored past it is caught.
    auto reply = std::make_unique<kestrune::ModbusBuffer>();
    Arrived forRead(s, n);
    const ReadReplyOutcome got = kestrune::ReadReadReply(slave, forRead.Reader(), *reply);
    Check(got == want, "read reply outcome");
    if (want == ReadReplyOutcome::Good) {
        Check(std::memcmp(reply->data(), s + 3, byteCount + 2) == 0, "data and CRC bytes of a good read");
        Check(forRead.Taken() == 3 + byteCount + 2, "a good read took other than its frame");
    }
    if (want == ReadReplyOutcome::WrongId) {
        Check((*reply)[0] == s[0], "the received id of a wrong reply");
        Check(forRead.Taken() == 3, "a wrong reply read past its header");
    }
    // Never more than the frame that the header announces.
    Check(forRead.Taken() <= 3 + 255 + 2, "read past any frame");

    // A write.
    const bool writeWanted = n >= 8 && s[0] == slave && s[1] == 16 && CrcAt(s, 6);
    Arrived forWrite(s, n);
    Check(kestrune::ReadWriteReply(slave, forWrite.Reader()) == writeWanted, "write reply");
    Check(forWrite.Taken() <= 8, "a write reply read past its 8 bytes");
    return 0;
}
