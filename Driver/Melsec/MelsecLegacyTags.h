#pragma once

// The data tags of old configurations ("MelsecAnalog", "MelsecDigital",
// "MelsecWord"): registered only so that they load, then upgraded to the
// generic I/O tags reading the same data through the register block.
class CTagUpgradeContext;
class MetadataTagType;

MetadataTagType& MetadataMelsecAnalog();
MetadataTagType& MetadataMelsecDigital();
MetadataTagType& MetadataMelsecWord();

// The block's Address moved on by the tag's offset (words, or bits for the
// digital tag) becomes "IOItemName", the block "IODataSource"; an analog tag
// also takes its old data type and raw range as its scale.
void UpgradeMelsecAnalog(CTagUpgradeContext& context);
void UpgradeMelsecDigital(CTagUpgradeContext& context);
void UpgradeMelsecWord(CTagUpgradeContext& context);
