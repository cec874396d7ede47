#pragma once

// The legacy data tags "OmronAnalog", "OmronDigital" and "OmronWord": loaded
// tags of these types become generic I/O tags ("IODataTagAnalog",
// "IODataTagDigital", "IODataTagWord") whose I/O source is the old register
// block and whose I/O item is the block's address moved by the tag's word or
// bit offset, printed in the Omron scheme. Analog tags keep their scale.
class CTagUpgradeContext;
class MetadataTagType;

MetadataTagType& MetadataOmronAnalog();
MetadataTagType& MetadataOmronDigital();
MetadataTagType& MetadataOmronWord();

void UpgradeOmronAnalog(CTagUpgradeContext& context);
void UpgradeOmronDigital(CTagUpgradeContext& context);
void UpgradeOmronWord(CTagUpgradeContext& context);
