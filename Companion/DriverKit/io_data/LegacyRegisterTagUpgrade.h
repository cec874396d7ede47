#pragma once

// The upgrade of a legacy data tag of a driver plug-in that read a word or a
// bit at an offset into a register block: the tag becomes a generic I/O data
// tag whose I/O data source is the old register block and whose I/O item is
// the block's address moved by the tag's offset, printed in the block's
// address scheme (empty when the block or its address cannot be had).
// Analog tags also take their old data type and raw range as their scale.
#include "DriverKitExport.h"

class CTagUpgradeContext;

struct LegacyRegisterTagUpgrade {
    char const* m_NewType;      // "IODataTagAnalog", "IODataTagDigital", "IODataTagWord"
    char const* m_AddressField; // the register block's data-address property
    char const* m_OffsetField;  // the legacy tag's offset property
    bool m_bBitOffset;          // the offset counts bits, else words
    bool m_bEnableBitOffset;    // the address gets its bit position before the bits are added
    bool m_bAnalog;             // "DataType", "RawMinScale", "RawMaxScale" become the new scale
};

// Reads the old "RegisterBlock" reference and offset, changes the tag's type
// and sets "IODataSource" and "IOItemName" (and the analog scale).
DRIVERKIT_API void UpgradeLegacyRegisterTag(CTagUpgradeContext& context, LegacyRegisterTagUpgrade const& how);
