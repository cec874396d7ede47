#pragma once

// The Omron tag types and what each registers: channels (serial, TCP, UDP),
// the run-time data type of the devices ("OmromDeviceData", spelt as
// configuration databases store it), the FINS and Host Link devices and the
// register block. All are registered when the library loads.
//
// Configuration records after the kit's base record of each type:
//   serial channel  0 FINS source network, 1 node, 2 "Port", 10 "Mode"   18
//   TCP channel     0 network, 1 node, 2 "Host", 10 "Port"               18
//   UDP channel     as TCP, 18 "StaticConversion" from version 302     18/19
//   FINS device     0 "Channel", 8 "CModeUnit", 9 "BridgeMode",
//                   10 "NetworkNumber", 11 "NodeNumber", 12 "UnitNumber" 13
//   Host Link dev.  0 "Channel", 8 "UnitNumber", 9 "UseMonitorMode"      10
//   register block  (no base record) 0 "ScanInterval", 8 "ScanOffset",
//                   16 "Device", 24 "MemoryAddress", 32 "WordCount"      34
// Devices add the 18-byte "Message" (STRING of 16) to the kit's device data.
#include <string>

class CZVObject;
class MetadataTagType;

MetadataTagType& MetadataOmronChannel();
MetadataTagType& MetadataOmronChannelSerial();
MetadataTagType& MetadataOmronChannelTCP();
MetadataTagType& MetadataOmronChannelUDP();
MetadataTagType& MetadataOmronDeviceData();
MetadataTagType& MetadataOmronDevice();
MetadataTagType& MetadataOmronDeviceFINS();
MetadataTagType& MetadataOmronDeviceCMode();
MetadataTagType& MetadataOmronRegisterBlock();

namespace OmronTagSizes {
// Bytes of each type's own part of its configuration record by version.
unsigned int ChannelPart(MetadataTagType const& type, unsigned int version);
constexpr unsigned int DeviceFINSPart = 13;
constexpr unsigned int DeviceCModePart = 10;
constexpr unsigned int DeviceMessageData = 18;
unsigned int RegisterBlockRecord(unsigned int version);
// The version from which a UDP channel stores "StaticConversion" and a
// register block its "MemoryAddress".
constexpr unsigned int StaticConversionVersion = 302;
constexpr unsigned int MemoryAddressVersion = 108;
} // namespace OmronTagSizes

// Words of a register block's data: "WordCount", or (WordCount + 15) / 16
// when "MemoryAddress" is a bit address (the count then counts bits).
unsigned int OmronRegisterBlockWords(std::string const& memoryAddress, unsigned int wordCount);
