#pragma once

// How the tags of a type keep history: the elementary type of their
// historic records, the history flags (0x2: the SQL value column is
// formatted with the tag's "DisplayFormat") and the names of the properties
// that switch storage on and give the number of records to keep. Registered
// like the other parts of a tag type; one per type at most.
#include "DriverKitExport.h"
#include "ElementaryType.h"

#include <string>

class MetadataTagType;

class DRIVERKIT_API MetadataTagTypeHistoric {
public:
    static constexpr unsigned int FlagFormatValue = 0x2;

    MetadataTagTypeHistoric(MetadataTagType const& type, ElementaryType historicType, unsigned int flags,
                            char const* enableProperty, char const* sampleCountProperty);
    MetadataTagTypeHistoric(MetadataTagTypeHistoric const&) = delete;
    MetadataTagTypeHistoric& operator=(MetadataTagTypeHistoric const&) = delete;
    ~MetadataTagTypeHistoric();

    MetadataTagType const& GetTagType() const { return m_Type; }
    ElementaryType GetHistoricType() const { return m_HistoricType; }
    unsigned int GetFlags() const { return m_Flags; }
    std::string const& GetEnableProperty() const { return m_EnableProperty; }
    std::string const& GetSampleCountProperty() const { return m_SampleCountProperty; }

    // The registration of exactly this type, or null.
    static MetadataTagTypeHistoric const* FindHistoric(MetadataTagType const& type);

private:
    MetadataTagType const& m_Type;
    ElementaryType m_HistoricType;
    unsigned int m_Flags;
    std::string m_EnableProperty;
    std::string m_SampleCountProperty;
};
