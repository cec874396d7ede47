#pragma once

// The tag types of a MELSEC PLC ("MelsecDevice") and of its word register
// block ("MelsecRegisterBlock"): properties, groups, commands, record
// layouts, the device's address descriptor, the block's run-time data and
// the data-source texts. The run-time tags are CMelsecTagPLCDevice and
// CMelsecWordRegisters.
#include "DataAddressRegs.h"

#include <cstdint>

class CBaseTag;
class MetadataTagType;
struct TagCreationContext;

MetadataTagType& MetadataMelsecDevice();
MetadataTagType& MetadataMelsecRegisterBlock();

// The MELSEC address scheme of a PLCType value: 0 FX, 1 A series, anything
// else QnA/Q.
DataAddressRegs::AddressSchemeType MelsecAddressSchemeOfPLCType(unsigned int plcType);

struct MelsecDeviceTagSizes {
    // Bytes of the device's own part: Channel, PLCType, StationNumber, PCNumber.
    static constexpr unsigned int DevicePartSize = 11;
    // The block's whole configuration (it has no base part).
    static constexpr unsigned int RegisterBlockSize = 34;

    static void Device(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static void RegisterBlock(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};
