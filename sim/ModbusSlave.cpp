/*
 * Acts as a Modbus RTU slave with a table of registers. Feed gathers bytes until FrameLength can
 * tell that a whole frame is there, checks its CRC, logs it and lets HandleFrame read or write the
 * table; the reply has no CRC until Shape adds it, together with the fault now set. Reads and
 * writes also drive a small standby state between the mode and status registers. mutex_ guards the
 * table, the log and the pending bytes, and Feed holds it to the end.
 */
#include "sim/ModbusSlave.h"

#include <algorithm>

#include "platform/Clock.h"

namespace sim {

namespace {

constexpr uint8_t kReadHolding = 3;
constexpr uint8_t kWriteMultiple = 16;
constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;
constexpr uint16_t kModeRegister = 26;
constexpr uint16_t kCommandWordRegister = 48;
constexpr uint16_t kCommandEchoRegister = 59;
constexpr uint16_t kStatusRegister = 208;

// The cast keeps bytes of 0x80 and up from turning negative where char is signed, which would
// spoil Word. The index is not checked, so callers must know the length.
uint8_t At(const std::string& bytes, std::size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

uint16_t Word(const std::string& bytes, std::size_t i) {
    return static_cast<uint16_t>(At(bytes, i) << 8 | At(bytes, i + 1));
}

void PutWord(std::string& bytes, uint16_t value) {
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xFF);
}

std::string WithCrc(std::string frame) {
    const uint16_t crc = ModbusCrc16(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

bool CrcGood(const std::string& frame) {
    if (frame.size() < 4) {
        return false;
    }
    const std::size_t body = frame.size() - 2;
    const uint16_t crc = ModbusCrc16(reinterpret_cast<const uint8_t*>(frame.data()), body);
    return At(frame, body) == (crc & 0xFF) && At(frame, body + 1) == (crc >> 8);
}

}  // namespace

// Bits are taken lowest first, so the register shifts right and uses the reflected polynomial
// 0xA001. The bytes 01 03 00 00 00 01 give 0x0A84, sent as 84 0A.
uint16_t ModbusCrc16(const uint8_t* bytes, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

ModbusSlave::ModbusSlave(Options options)
    : options_(std::move(options)), baud_(options_.baud), normalStatus_(0) {
    // Remembers the status as configured, which a mode write of 1 brings back; a later SetRegister
    // does not change it.
    if (auto it = options_.registers.find(kStatusRegister); it != options_.registers.end()) {
        normalStatus_ = it->second;
    }
}

uint32_t ModbusSlave::Baud() const {
    return baud_.load();
}
void ModbusSlave::SetBaud(uint32_t baud) {
    baud_.store(baud);
}

void ModbusSlave::SetFault(FaultRule rule) {
    std::lock_guard lock(mutex_);
    fault_ = rule;
    faultSeen_ = 0;
}

void ModbusSlave::ClearFault() {
    SetFault(FaultRule{});
}

std::optional<uint16_t> ModbusSlave::Register(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    auto it = options_.registers.find(reg);
    if (it == options_.registers.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Creates the register if it is not there, which a write request cannot do, and sets off none of
// the mode or echo effects of WriteMultiple.
void ModbusSlave::SetRegister(uint16_t reg, uint16_t value) {
    std::lock_guard lock(mutex_);
    options_.registers[reg] = value;
}

std::vector<std::string> ModbusSlave::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

unsigned ModbusSlave::RejectedFrames() const {
    std::lock_guard lock(mutex_);
    return rejected_;
}

bool ModbusSlave::WaitRequests(std::size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The wait lets go of mutex_, so Feed can go on adding. The count runs from the start, so
    // earlier requests can satisfy it at once; a time-out returns false.
    return heard_.wait_for(lock, platform::RealDuration(timeoutMs),
                           [&] { return requests_.size() >= count; });
}

bool ModbusSlave::MidFrame() const {
    std::lock_guard lock(mutex_);
    // Bytes older than the gap are a dead fragment, though they stay in pending_ until the next
    // Feed drops them; the test mirrors the one there.
    return !pending_.empty() && platform::TickMs() - lastFeedMs_ <= options_.frameGapMs;
}

std::size_t ModbusSlave::FrameLength() const {
    if (pending_.size() < 2) {
        return 0;
    }
    const uint8_t function = At(pending_, 1);
    if (function >= 1 && function <= 6) {
        return 8;  // address, function, two words, CRC
    }
    if (function == 15 || function == kWriteMultiple) {
        // Byte 6 is the data byte count: a write of two registers has 4 there, so 7 + 4 + 2 for
        // the CRC makes 13.
        return pending_.size() < 7 ? 0 : 9 + std::size_t{At(pending_, 6)};
    }
    // A function without a known shape: what has arrived together is taken as the frame.
    return pending_.size() < 4 ? 0 : pending_.size();
}

void ModbusSlave::Feed(const uint8_t* bytes, std::size_t count, Replies& out) {
    std::lock_guard lock(mutex_);
    const uint32_t now = platform::TickMs();
    // A pause longer than the gap ends a frame, so the fragment counts as one rejected frame and
    // cannot be joined to new bytes.
    if (!pending_.empty() && now - lastFeedMs_ > options_.frameGapMs) {
        ++rejected_;
        pending_.clear();
    }
    lastFeedMs_ = now;
    pending_.append(reinterpret_cast<const char*>(bytes), count);
    for (;;) {
        const std::size_t length = FrameLength();
        if (length == 0 || pending_.size() < length) {
            return;
        }
        std::string frame = pending_.substr(0, length);
        pending_.erase(0, length);
        if (!CrcGood(frame)) {
            // A slave stays silent on a damaged frame; whatever followed it is suspect too.
            ++rejected_;
            pending_.clear();
            return;
        }
        // Logged before the address is looked at, so Requests also has broadcasts and frames for
        // other slaves.
        requests_.push_back(frame);
        heard_.notify_all();
        const uint8_t address = At(frame, 0);
        if (address == options_.address) {
            Shape(At(frame, 1), HandleFrame(frame), out);
        } else if (address == 0 && At(frame, 1) == kWriteMultiple) {
            WriteMultiple(frame);  // broadcast: applied, never answered
        }
    }
}

std::string ModbusSlave::HandleFrame(const std::string& frame) {
    switch (At(frame, 1)) {
        case kReadHolding:
            return ReadHolding(frame);
        case kWriteMultiple:
            return WriteMultiple(frame);
        default:
            return Exception(At(frame, 1), kIllegalFunction);
    }
}

std::string ModbusSlave::Exception(uint8_t function, uint8_t code) const {
    std::string reply;
    reply += static_cast<char>(options_.address);
    reply += static_cast<char>(function | 0x80);
    reply += static_cast<char>(code);
    return reply;
}

std::string ModbusSlave::ReadHolding(const std::string& frame) {
    const uint16_t first = Word(frame, 2);
    const uint16_t count = Word(frame, 4);
    if (count == 0 || count > 125) {
        return Exception(kReadHolding, kIllegalValue);
    }
    // The 32-bit counter does not wrap, so first 0xFFFF with count 2 reaches 0x10000 and is
    // refused. As this check comes first, a refused read does not use up a step towards standby.
    for (uint32_t reg = first; reg < uint32_t{first} + count; ++reg) {
        if (reg > 0xFFFF || options_.registers.count(static_cast<uint16_t>(reg)) == 0) {
            return Exception(kReadHolding, kIllegalAddress);
        }
    }
    // Only good reads that cover the status register count. With standbyAfterReads 2 the first two
    // show the old status and the third already shows standby, as the change is made before the
    // reply is built.
    if (standbyPending_ && first <= kStatusRegister && kStatusRegister < first + count) {
        if (readsUntilStandby_ == 0) {
            uint16_t& status = options_.registers[kStatusRegister];
            status = static_cast<uint16_t>('S' << 8 | (status & 0xFF));
            standbyPending_ = false;
        } else {
            --readsUntilStandby_;
        }
    }
    std::string reply;
    reply += static_cast<char>(options_.address);
    reply += static_cast<char>(kReadHolding);
    reply += static_cast<char>(count * 2);
    for (uint32_t reg = first; reg < uint32_t{first} + count; ++reg) {
        PutWord(reply, options_.registers[static_cast<uint16_t>(reg)]);
    }
    return reply;
}

std::string ModbusSlave::WriteMultiple(const std::string& frame) {
    const uint16_t first = Word(frame, 2);
    const uint16_t count = Word(frame, 4);
    // The byte count must match because FrameLength sized the frame by it while the loop below
    // reads by count; a mismatch could read past the end.
    if (count == 0 || count > 123 || At(frame, 6) != count * 2) {
        return Exception(kWriteMultiple, kIllegalValue);
    }
    // The whole range is checked before the first store, so a refused write changes nothing.
    for (uint32_t reg = first; reg < uint32_t{first} + count; ++reg) {
        if (reg > 0xFFFF || options_.registers.count(static_cast<uint16_t>(reg)) == 0) {
            return Exception(kWriteMultiple, kIllegalAddress);
        }
    }
    // Stored in ascending order, so when a request covers registers 48 to 59 its own value for the
    // echo register replaces the echo.
    for (uint16_t i = 0; i < count; ++i) {
        const auto reg = static_cast<uint16_t>(first + i);
        const uint16_t value = Word(frame, 7 + 2 * std::size_t{i});
        options_.registers[reg] = value;
        if (reg == kModeRegister && value == 2) {
            // A repeated command does not restart the inverter's way into standby.
            if (options_.reachesStandby && !standbyPending_) {
                standbyPending_ = true;
                readsUntilStandby_ = options_.standbyAfterReads;
            }
        } else if (reg == kModeRegister && value == 1) {
            // Leaving also cancels a countdown still running, so later reads do not switch the
            // status to standby.
            standbyPending_ = false;
            if (options_.registers.count(kStatusRegister) != 0) {
                options_.registers[kStatusRegister] = normalStatus_;
            }
        } else if (reg == kCommandWordRegister && options_.registers.count(kCommandEchoRegister)) {
            options_.registers[kCommandEchoRegister] = options_.commandEcho.value_or(value);
        }
    }
    std::string reply = frame.substr(0, 6);
    return reply;
}

void ModbusSlave::Shape(uint8_t function, std::string reply, Replies& out) {
    if (reply.empty()) {
        return;
    }
    Fault fault = Fault::None;
    // function is the request's, so exception replies count too; 0 in the rule matches any. With
    // skip 1 and count 2 the first match goes out untouched, the next two are faulty and later
    // ones are untouched again.
    if (fault_.fault != Fault::None && (fault_.function == 0 || fault_.function == function)) {
        const unsigned index = faultSeen_++;
        if (index >= fault_.skip && index - fault_.skip < fault_.count) {
            fault = fault_.fault;
        }
    }
    const bool isRead = At(reply, 1) == kReadHolding;
    const bool isWrite = At(reply, 1) == kWriteMultiple;
    std::string bytes;
    switch (fault) {
        case Fault::None:
            bytes = WithCrc(reply);
            break;
        case Fault::WrongAddress:
            reply[0] = static_cast<char>(fault_.value);
            bytes = WithCrc(reply);
            break;
        case Fault::SwappedCrc:
            bytes = WithCrc(reply);
            std::swap(bytes[bytes.size() - 2], bytes[bytes.size() - 1]);
            break;
        case Fault::ShortHeader:
            bytes = reply.substr(0, 2);
            break;
        case Fault::ShortBody:
            if (isRead) {
                // Two registers make 4 data bytes: 3 + 3 bytes are sent, without the last data
                // byte and the CRC.
                const std::size_t dataBytes = At(reply, 2);
                bytes = reply.substr(0, 3 + (dataBytes > 0 ? dataBytes - 1 : 0));
            } else {
                bytes = reply.substr(0, 6);
            }
            break;
        case Fault::Silence:
            return;
        case Fault::LongByteCount:
            if (isRead) {
                const uint8_t announced = static_cast<uint8_t>(fault_.value);
                std::string longReply = reply.substr(0, 2);
                longReply += static_cast<char>(announced);
                for (std::size_t i = 0; i < announced; ++i) {
                    // The real data is repeated to fill the announced length: 4 bytes announced as
                    // 8 go out twice. A read reply carries at least one register, so the modulus
                    // is not 0.
                    longReply += reply[3 + i % (reply.size() - 3)];
                }
                bytes = WithCrc(longReply);
            } else {
                bytes = WithCrc(reply);
            }
            break;
        case Fault::OtherRegister:
            if (isWrite) {
                reply[2] = static_cast<char>(fault_.value >> 8);
                reply[3] = static_cast<char>(fault_.value & 0xFF);
            }
            bytes = WithCrc(reply);
            break;
        case Fault::SplitReply: {
            bytes = WithCrc(reply);
            // The CRC is part of what is split: with value 3 an 8-byte reply goes out as 3 bytes
            // and, gapMs later, 5. A value past the end leaves an empty second chunk.
            const std::size_t first = std::min<std::size_t>(fault_.value, bytes.size());
            Chunk head;
            head.bytes = bytes.substr(0, first);
            out.push_back(std::move(head));
            bytes.erase(0, first);
            Chunk tail;
            tail.bytes = std::move(bytes);
            tail.delayMs = fault_.gapMs;
            out.push_back(std::move(tail));
            return;
        }
    }
    Chunk chunk;
    chunk.bytes = std::move(bytes);
    out.push_back(std::move(chunk));
}

}  // namespace sim
