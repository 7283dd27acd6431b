/*
 * Builds the handshake of each image kind as plain data, which the programming routines pass to
 * ConnectAndOpenImage. Each function starts from the struct's defaults and sets what its kind
 * needs. Nothing here touches the port or the job.
 */
#include "kestrune/bootloader/HandshakeParameters.h"

#include "kestrune/bootloader/Protocol.h"

namespace kestrune {

using namespace protocol;

HandshakeParameters DspHandshake(uint32_t deviceNumber) {
    HandshakeParameters p;
    // The number is padded to three digits: device 1 gives ":dsp001" and a carriage return.
    p.addressedIdentify = Format(kDspAddressedIdentify, deviceNumber);
    p.plainIdentify = kDspPlainIdentify;
    p.notation = Notation::Decimal;
    p.identifyTimeoutMs = 1000;
    p.postIdentifyTimeoutMs = 2000;
    p.eraseCommand = kFlashErase;
    p.eraseTimeoutMs = 16000;
    p.eraseTimerPeriodMs = 50;
    p.postEraseTimeoutMs = 12000;
    p.startCommand = kFlashStart;
    p.afterHandshakeTimeoutMs = 2000;
    return p;
}

HandshakeParameters McuHandshake(uint32_t deviceNumber) {
    // The remainder keeps the character within '0' to '9': device 3 gives ":mcu3", and 10 gives
    // ":mcu0".
    HandshakeParameters p;
    // The MCU bootloader takes its device number as one digit after ":mcu".
    p.addressedIdentify = Format(kMcuAddressedIdentify, static_cast<char>('0' + deviceNumber % 10));
    p.plainIdentify = kMcuPlainIdentify;
    p.notation = Notation::Hexadecimal;
    p.identifyTimeoutMs = 1000;
    p.postIdentifyTimeoutMs = 2000;
    p.eraseCommand = kFlashErase;
    p.eraseTimeoutMs = 12000;
    p.eraseTimerPeriodMs = 50;
    p.postEraseTimeoutMs = 8000;
    p.startCommand = kFlashStart;
    p.afterHandshakeTimeoutMs = 2000;
    return p;
}

HandshakeParameters ModuleHandshake(uint32_t deviceNumber) {
    HandshakeParameters p;
    p.addressedIdentify = Format(kModuleIdentify, deviceNumber);
    // plainIdentify stays empty because a module has no unnumbered form. The time-outs after
    // identification, erase and handshake stay unset too, so ProgramModule sets its own before the
    // data phase.
    p.notation = Notation::Decimal;
    p.identifyTimeoutMs = 2000;
    p.eraseCommand = kModuleErase;
    p.eraseTimeoutMs = 8000;
    p.eraseTimerPeriodMs = 32;
    p.startCommand = kModuleStart;
    p.startTimeoutMs = 8000;
    return p;
}

}  // namespace kestrune
