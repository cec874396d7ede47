#pragma once

// The data-tag types of older configurations ("ModbusAnalog",
// "ModbusDigital", "ModbusWord"): they stay registered only so that old
// configurations load, and their upgrade turns each into the generic I/O tag
// that reads the same item through the register block as its data source.
#include <string>

class CTagUpgradeContext;
class MetadataTagType;

MetadataTagType& MetadataModbusAnalog();
MetadataTagType& MetadataModbusDigital();
MetadataTagType& MetadataModbusWord();

// The upgrade of one legacy tag (exposed for the upgrade of a tag whose type
// was found by name).
void UpgradeModbusLegacyTag(CTagUpgradeContext& context, std::string const& oldTypeName);
