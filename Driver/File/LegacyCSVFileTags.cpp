// The data-tag types of old configurations that read a cell of a file
// scanner. They stay registered only so that such configurations load: the
// upgrade turns each into the matching I/O data tag whose data source is the
// scanner and whose item is the cell.
#include "DataAddressCellReference.h"
#include "FileDriver.h"
#include "FileModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TagUpgradeContext.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObject.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

#include <memory>
#include <string>

namespace {

// The five properties every legacy type has, and the creatable entry that
// lets a configuration name the type: the tag is upgraded before any run-time
// tag is made of it, so the factory makes none.
struct LegacyProperties {
    LegacyProperties(MetadataTagType& type, MetadataTagTypeCreatable::SizeFunction sizes)
        : m_Creatable(type, static_cast<TagIcon>(0), sizes, [](TagCreationContext&) -> CBaseTag* { return nullptr; }),
          m_CSVFile(type, "CSVFile", 106, &g_PropGroupProperties, 5826, 0x201, "FileScanner"),
          m_FileRow(type, "FileRow", 106, &g_PropGroupProperties, 5827, 1, CValue(1u), CValue(1u)),
          m_FileColumn(type, "FileColumn", 106, &g_PropGroupProperties, 5828, 1, CValue(1u), CValue(1u)),
          m_AllowControls(type, "AllowControls", 106, &g_PropGroupProperties, 5804, 1, CValue(false)),
          m_WriteTagName(type, "WriteTagName", 106, &g_PropGroupProperties, 5829, 0x11, CValue("", ET_WSTRING))
    {
    }
    MetadataTagTypeCreatable m_Creatable;
    CZVObjPropertyTypeRef m_CSVFile;
    CZVObjPropertyType m_FileRow;
    CZVObjPropertyType m_FileColumn;
    CZVObjPropertyType m_AllowControls;
    CZVObjPropertyType m_WriteTagName;
};

// The record of a legacy type is its layout; it has no run-time data.
template <MetadataTagType* Type>
void LegacySizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = MetadataTagMemoryLayout(version, *Type).GetTotalSize() - GetSizeOfTagBaseConfigStr(version);
    dataSize = 0;
}

// The cell's text form from the one-based row and column.
std::string CellText(unsigned int row, unsigned int column)
{
    DataAddressCellReference const cell(static_cast<unsigned short>(column > 0 ? column - 1 : 0),
                                        static_cast<unsigned short>(row > 0 ? row - 1 : 0));
    CTextOutputString text;
    cell.PrintAddressUsingDefaultPrecision(text);
    return text.GetString();
}

void Upgrade(CTagUpgradeContext& context, char const* newType)
{
    CZVObject* tag = context.GetObject();
    if (tag == nullptr)
        return;
    std::string source;
    unsigned int row = 1;
    unsigned int column = 1;
    tag->GetPropertyValue(context.GetOldVersion(), "CSVFile", source);
    tag->GetPropertyValue(context.GetOldVersion(), "FileRow", row);
    tag->GetPropertyValue(context.GetOldVersion(), "FileColumn", column);
    if (!context.ChangeTagType(newType))
        return;
    tag->SetConfigurationProperty("IODataSource", CValue(source.c_str(), ET_WSTRING));
    tag->SetConfigurationProperty("IOItemName", CValue(CellText(row, column).c_str(), ET_WSTRING));
}

MetadataTagType g_LegacyAnalog(g_FileModule, "CSVFileAnalog", 106, MetadataTagDataPointAnalog(), &CSVFileDriver(),
                               FILE_MSG_LEGACY_ANALOG, nullptr, 512);
LegacyProperties g_LegacyAnalogProperties(g_LegacyAnalog, LegacySizes<&g_LegacyAnalog>);
MetadataTagTypeVersionChange g_LegacyAnalogUpgrade(g_LegacyAnalog,
                                                   [](CTagUpgradeContext& c) { Upgrade(c, "IODataTagAnalog"); });

MetadataTagType g_LegacyDigital(g_FileModule, "CSVFileDigital", 106, MetadataTagDigital(), &CSVFileDriver(),
                                FILE_MSG_LEGACY_DIGITAL, nullptr, 512);
LegacyProperties g_LegacyDigitalProperties(g_LegacyDigital, LegacySizes<&g_LegacyDigital>);
MetadataTagTypeVersionChange g_LegacyDigitalUpgrade(g_LegacyDigital,
                                                    [](CTagUpgradeContext& c) { Upgrade(c, "IODataTagDigital"); });

MetadataTagType g_LegacyWord(g_FileModule, "CSVFileWord", 106, MetadataTagWord(), &CSVFileDriver(),
                             FILE_MSG_LEGACY_WORD, nullptr, 512);
LegacyProperties g_LegacyWordProperties(g_LegacyWord, LegacySizes<&g_LegacyWord>);
MetadataTagTypeVersionChange g_LegacyWordUpgrade(g_LegacyWord,
                                                 [](CTagUpgradeContext& c) { Upgrade(c, "IODataTagWord"); });

MetadataTagType g_LegacyString(g_FileModule, "CSVFileString", 106, MetadataTagString(), &CSVFileDriver(),
                               FILE_MSG_LEGACY_STRING, nullptr, 512);
LegacyProperties g_LegacyStringProperties(g_LegacyString, LegacySizes<&g_LegacyString>);
MetadataTagTypeVersionChange g_LegacyStringUpgrade(g_LegacyString,
                                                   [](CTagUpgradeContext& c) { Upgrade(c, "IODataTagString"); });

MetadataTagType g_LegacyDword(g_FileModule, "CSVFileDword", 106, MetadataTagDword(), &CSVFileDriver(),
                              FILE_MSG_LEGACY_DWORD, nullptr, 512);
LegacyProperties g_LegacyDwordProperties(g_LegacyDword, LegacySizes<&g_LegacyDword>);
MetadataTagTypeVersionChange g_LegacyDwordUpgrade(g_LegacyDword,
                                                  [](CTagUpgradeContext& c) { Upgrade(c, "IODataTagDword"); });

} // namespace
