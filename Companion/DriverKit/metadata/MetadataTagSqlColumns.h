#pragma once

// The presentation columns of the kit's base types. Each is a tag function
// computed from a tag's properties, configuration and run-time data block,
// so the SQL table of a base type, and of every type derived from it, has
// the columns the standard query views read (type name and label, parent
// folder, the value as displayed, its time, colour and data source, the
// state text of channels, devices and register blocks...).
//
// The base types register the rows of their group when they are built; a
// column name is registered once per type chain.
#include "ElementaryType.h"
#include "MetadataTagType.h"

#include <memory>
#include <span>
#include <vector>

struct MetadataTagSqlColumn {
    char const* m_pName;
    ElementaryType m_Type;
    unsigned int m_Length;
    unsigned int m_DescriptionId;
    CMetadataTagFunction::Callback m_Callback;
};

namespace MetadataTagSqlColumns {

// Every tag: "TypeName", "TypeLabel", "Description", "ParentFolder",
// "Timestamp".
std::span<MetadataTagSqlColumn const> TagCore();
// Data points: "DisplayValue", "DisplayUnits", "DataSource", "DisplayColor",
// "Color", "IODataSourceTag".
std::span<MetadataTagSqlColumn const> DataPoint();
// The digital kind: "StateDesc".
std::span<MetadataTagSqlColumn const> Digital();
// The word, double word and long word kinds: "Units".
std::span<MetadataTagSqlColumn const> IntegerKind();
// Channels: "StateDescription", "TxBytes", "RxBytes".
std::span<MetadataTagSqlColumn const> Channel();
// PLC devices: "StateDescription", "ModelName".
std::span<MetadataTagSqlColumn const> PLCDevice();
// Register blocks: "StateDescription", "DataSource", "Color".
std::span<MetadataTagSqlColumn const> RegisterBlock();

// The rows' tag functions registered on type, in row order; the caller
// keeps them as long as the type.
std::vector<std::unique_ptr<CMetadataTagFunction>> Register(MetadataTagType& type,
                                                            std::span<MetadataTagSqlColumn const> rows);

} // namespace MetadataTagSqlColumns
