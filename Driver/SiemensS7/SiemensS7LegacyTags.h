#pragma once

// The S7 data tags of old configurations ("SiemensS7TagAnalog", "...Digital",
// "...Dword", "...String", "...Word"): registered only so that they load,
// then upgraded to the generic I/O tags reading the same bytes through the
// memory block.
class CTagUpgradeContext;
class MetadataTagType;

MetadataTagType& MetadataSiemensS7TagAnalog();
MetadataTagType& MetadataSiemensS7TagDigital();
MetadataTagType& MetadataSiemensS7TagDword();
MetadataTagType& MetadataSiemensS7TagString();
MetadataTagType& MetadataSiemensS7TagWord();

// The upgrades: the block's "MemoryAddress" moved on by the tag's byte
// "Offset" (and a digital tag's "BitPosition") becomes "IOItemName", the
// block "IODataSource"; an analog tag also takes its I/O item type from its
// S7 data type and, unless it is a REAL, its old raw range as a linear scale.
void UpgradeSiemensS7TagAnalog(CTagUpgradeContext& context);
void UpgradeSiemensS7TagDigital(CTagUpgradeContext& context);
void UpgradeSiemensS7TagDword(CTagUpgradeContext& context);
void UpgradeSiemensS7TagString(CTagUpgradeContext& context);
void UpgradeSiemensS7TagWord(CTagUpgradeContext& context);
