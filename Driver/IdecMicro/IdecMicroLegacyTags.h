#pragma once

// The data tags of old configurations ("IdecMicroAnalog", "IdecMicroDigital",
// "IdecMicroWord"): registered only so that they load, then upgraded to the
// generic I/O tags reading the same bytes through the register block.
class CTagUpgradeContext;
class MetadataTagType;

MetadataTagType& MetadataIdecMicroAnalog();
MetadataTagType& MetadataIdecMicroDigital();
MetadataTagType& MetadataIdecMicroWord();

// The upgrades: the block's DataAddress moved on by the tag's offset becomes
// "IOItemName", the block "IODataSource"; an analog tag also takes its old
// data type and raw range as its scale.
void UpgradeIdecMicroAnalog(CTagUpgradeContext& context);
void UpgradeIdecMicroDigital(CTagUpgradeContext& context);
void UpgradeIdecMicroWord(CTagUpgradeContext& context);
