/*
 * Writes the registered drivers and their tag types to a binary stream for clients. The reader
 * depends on counts that come before the items they count, and on the exact order and width of the
 * fields, so both sides must change together. With two drivers that have 3 and 0 tag types, the
 * stream holds 2, the first driver with count 3 and three types, then the second with count 0.
 */
#include "BinaryOutput.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "MetadataTagType.h"
#include "TagFileCollection.h"

#include <string>
#include <vector>

namespace {

// New-tag menu groups: types without run-time data (folders, pages, plots)
// apart from those that carry values.
constexpr unsigned char s_MetadataMenuGroupNoData = 0;
constexpr unsigned char s_MetadataMenuGroupData = 1;

unsigned char MetadataMenuGroup(MetadataTagType const& type)
{
    return type.GetRuntimeDataType(true) != nullptr ? s_MetadataMenuGroupData : s_MetadataMenuGroupNoData;
}

// The name of the type's canonical file ("Graphic", "Trend", ...): what a
// client opens for a tag of the type.
std::string MetadataCategory(MetadataTagType const& type)
{
    // The first file with the Canonical flag wins.
    for (CMetadataTagFile const* file : type.GetTagFiles())
        if ((file->GetFlags() & TagFileFlags::Canonical) != 0)
            return file->GetName();
    return {};
}

} // namespace

void CDriverManager::SaveMetadata(CZVLocale const& locale, unsigned short, CBinaryOutput& out) const
{
    std::vector<CDriverType*> drivers;
    {
        // Copies the list so that the lock is not held while driver and metadata code runs and
        // output is written.
        std::lock_guard<std::mutex> lock(m_Lock);
        drivers = m_DriverTypes;
    }
    std::vector<MetadataTagType const*> const types = MetadataTagType::GetTagTypes();
    out << static_cast<unsigned int>(drivers.size());
    for (CDriverType const* driver : drivers) {
        // Gathered first because the count goes out before the types.
        std::vector<MetadataTagType const*> own;
        for (MetadataTagType const* type : types)
            if (type->GetDriverType() == driver)
                own.push_back(type);
        out << driver->GetDriverName() << static_cast<unsigned int>(driver->GetOptions()) << driver->GetDisplayName()
            << static_cast<unsigned int>(own.size());
        for (MetadataTagType const* type : own) {
            std::string const displayName = type->GetDisplayName(locale);
            char const* help = type->GetHelpLink();
            // A std::string must not be built from a null pointer, hence the empty text.
            out << type->GetTypeName() << displayName << std::string(help != nullptr ? help : "")
                << static_cast<int>(type->GetFlags()) << static_cast<int>(type->GetDescriptionId())
                << (type->GetCreatable() != nullptr) << MetadataMenuGroup(*type) << driver->GetDriverName()
                << displayName << MetadataCategory(*type);
        }
    }
}
