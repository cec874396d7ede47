#pragma once

// The tag types of the PLC device, the register block and the legacy data
// tags (built on first use; registered when the library loads). The run-time
// classes of the device and the register block belong with them and are not
// in this library yet: their factories make no tag until then.
#include <cstdint>

class CTagUpgradeContext;
class CZVObjPropertyGroup;
class MetadataTagType;
class TagConfiguration;

MetadataTagType& MetadataAllenBradleyDevice();
MetadataTagType& MetadataAllenBradleyRegisterBlock();
MetadataTagType& MetadataAllenBradleyTagAnalog();
MetadataTagType& MetadataAllenBradleyTagDigital();
MetadataTagType& MetadataAllenBradleyTagString();
MetadataTagType& MetadataAllenBradleyTagWord();

// The register block's property groups, shared with whatever shows them.
extern CZVObjPropertyGroup g_PropGroupScanInterval;
extern CZVObjPropertyGroup g_PropGroupScanParameters;

namespace AllenBradleyTagTypes {

// The device's part of the configuration block: Channel, DestinationNode,
// and from version 341 PLCType and RoutePath.
constexpr unsigned int DevicePartSize = 18;
constexpr unsigned int DevicePartSizeBefore341 = 9;
constexpr unsigned int PLCTypeVersion = 341;
// The register block's whole block (it has no kit part).
constexpr unsigned int RegisterBlockSize = 34;

// PLC family of a device configuration: 0 PLC/SLC/MicroLogix (also every
// block stored before the family could be chosen), 1 ControlLogix/
// CompactLogix.
uint8_t ReadPLCFamily(TagConfiguration const& configuration);

// Rewrites a stored legacy data tag of the type as the generic I/O tag.
void UpgradeLegacyTag(CTagUpgradeContext& context, char const* legacyTypeName);

} // namespace AllenBradleyTagTypes
