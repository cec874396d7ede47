// The text form of tags, folders and the database: what an export, a copy
// to the clipboard and a text configuration file hold. Everything written
// here reads back through the import to the same tree.
#include "Database.h"

#include "BaseTag.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputToTextOutput.h"
#include "ConfigurationLock.h"
#include "DataStateFile.h"
#include "MetadataTagType.h"
#include "TextOutput.h"
#include "UserDefinedDataTable.h"
#include "ZVObjPropertyType.h"
#include "ZVUtf8.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes of one quoted string of the hexadecimal data-state form.
constexpr unsigned kHexBytesPerString = 64;

// Picks the form by dataVersion. Below 2 the bytes go out as quoted hex strings with no version
// number, and LoadDataState takes such strings as version 1. From 2 on they go out as Base64 in
// brackets, led by the number. The caller filters out an empty state.
void ExportDataStateBytes(uint16_t dataVersion, unsigned char const* bytes, unsigned size, CTextOutput& out)
{
    out.PrintLine();
    out.Print("SavedDataState:=");
    if (dataVersion < 2) {
        // Each pass writes one string of up to 64 bytes. 150 bytes start strings at 0, 64 and 128,
        // the last holding 22 bytes or 44 digits. ParseHexContent joins consecutive strings again.
        for (unsigned at = 0; at < size; at += kHexBytesPerString) {
            if (at != 0)
                out.PrintLine();
            out.Print("'");
            for (unsigned i = at; i < size && i < at + kHexBytesPerString; ++i)
                out.Print("%02X", bytes[i]);
            out.Print("'");
        }
        return;
    }
    out.Print("[ %d ", dataVersion);
    BinaryOutputToTextOutput text(BinaryStringLength7Bit, out, TextToBinaryBase64, true);
    text.Write(bytes, size);
    // Flush before the bracket is printed: the import stops reading Base64 at "]", so output still
    // held back would be lost to it.
    text.FlushFinalOutput();
    out.PrintLine("]");
}

} // namespace

void CDatabaseTag::ExportTagName(CTextOutput& out) const
{
    std::string const& name = GetName();
    std::vector<uint16_t> units;
    // UTF-16 never needs more units than UTF-8 needs bytes, at most two units for a four-byte
    // character, so the byte count is a sufficient reserve.
    units.reserve(name.size());
    auto const* p = reinterpret_cast<uint8_t const*>(name.data());
    auto const* const end = p + name.size();
    while (p < end) {
        uint16_t pair[2];
        // The decoder moves p forward, which is what ends the loop. n is 2 for a character above
        // U+FFFF, else 1.
        unsigned const n = zv_encode_utf16(zv_decode_utf8(p, end), pair);
        units.insert(units.end(), pair, pair + n);
    }
    out.Print61131String(units.data(), static_cast<unsigned>(units.size()));
}

// Writes the names as one string, such as 'A,B', which LoadProperty splits at the commas. An empty
// set writes nothing.
void CDatabaseTag::ExportLocalProperties(CTextOutput& out) const
{
    if (m_LocalProperties.empty())
        return;
    std::string joined;
    for (std::string const& name : m_LocalProperties) {
        if (!joined.empty())
            joined += ',';
        joined += name;
    }
    out.Print(" LocalProperties:=");
    out.Print61131String(joined, false);
}

// A value equal to its default is left out of the text. value is filled only once the type has
// passed the no-save and version checks.
bool CDatabaseTag::IsValueToSave(CZVProperty const& property, unsigned int version, CValue& value)
{
    CZVObjPropertyType const* type = property.GetPropertyType();
    if (type->NoSave() || !type->IsSupportedOnVersion(version))
        return false;
    property.GetValue(value);
    return !value.IsEqual(type->GetDefaultValue());
}

void CDatabaseTag::ExportPropertyValues(unsigned int version, CTextOutput& out) const
{
    for (auto const& [name, property] : GetProperties()) {
        CValue value;
        if (!IsValueToSave(*property, version, value))
            continue;
        out.Print(" ");
        property->SavePropertyValue(out);
    }
}

void CDatabaseTag::ExportProperties(unsigned int version, CTextOutput& out) const
{
    ExportLocalProperties(out);
    ExportPropertyValues(version, out);
}

// The clauses between the name and ";" are what ImportProperties reads back, telling them apart by
// their leading word.
void CDatabaseTag::ExportTag(unsigned int version, bool files, bool dataState, CTextOutput& out) const
{
    out.Print("%s ", GetMetadataTagType()->GetTypeName().c_str());
    ExportTagName(out);
    out.AdjustIndent(1);
    ExportProperties(version, out);
    if (dataState && m_pDatabase != nullptr) {
        // The state lives in the run-time tag, found by full name. Without one, the record simply
        // has no SavedDataState.
        if (CBaseTag* runtime = m_pDatabase->GetTagManager().FindDriverTag(GetFullName())) {
            // The same data version goes to SaveTagState and to the text, so the number printed
            // matches the layout of the bytes.
            uint16_t const dataVersion = DataStateFile::TranslateProductVersionToDataStateVersion(static_cast<uint16_t>(version));
            BinaryOutputBuffer state(BinaryStringLength7Bit);
            runtime->SaveTagState(dataVersion, state);
            if (state.GetTotalDataSize() != 0) {
                std::unique_ptr<unsigned char[]> const bytes(state.ToByteArray());
                ExportDataStateBytes(dataVersion, bytes.get(), state.GetTotalDataSize(), out);
            }
        }
    }
    if (files) {
        if (m_pTagFiles != nullptr)
            m_pTagFiles->ExportPersistedTagFiles(version, out);
        if (m_pUserDefinedDataTable != nullptr)
            m_pUserDefinedDataTable->ExportDataTable("UserDefinedTable", out);
    }
    // The semicolon closes the record. An import that does not know the tag type skips up to it.
    out.PrintLine(";");
    out.AdjustIndent(-1);
}

void CDatabaseTagFolder::ExportContents(unsigned int version, bool files, bool dataState, CTextOutput& out) const
{
    for (auto const& [name, child] : m_Children)
        child->ExportTag(version, files, dataState, out);
}

void CDatabaseTagFolder::ExportTag(unsigned int version, bool files, bool dataState, CTextOutput& out) const
{
    // The template keyword is followed directly by the name.
    out.Print(m_bTemplate ? "TEMPLATE_FOLDER" : "FOLDER ");
    ExportTagName(out);
    out.AdjustIndent(1);
    ExportProperties(version, out);
    // The folder's own properties end here, before its children: ImportFolder expects the
    // semicolon first and then reads records up to END_FOLDER.
    out.PrintLine(";");
    ExportContents(version, files, dataState, out);
    out.AdjustIndent(-1);
    out.PrintLine("END_FOLDER");
}

void CDatabase::ExportTag(unsigned int version, bool files, bool dataState, CTextOutput& out) const
{
    out.Print("TagDatabase Version:=%u", version);
    out.AdjustIndent(1);
    ExportProperties(version, out);
    out.PrintLine();
    out.PrintLine(";");
    ExportContents(version, files, dataState, out);
    out.AdjustIndent(-1);
    out.PrintLine("End_TagDatabase");
}

void CDatabase::ExportDatabase(CTextOutput& out)
{
    // Held for the whole walk, so the version and the tree are read under one lock.
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    // Stored files and run-time state are both left out, leaving the tree and its properties.
    ExportTag(m_ConfigurationVersion, false, false, out);
}

void CDatabase::DumpHierarchy(CTextOutput& out) const
{
    out.PrintLine("TagDatabase");
    out.AdjustIndent(1);
    // Only a listing: it has no closing keyword and writes no properties here.
    ForEachChild([&out](CDatabaseTag const& child) { child.DumpHierarchy(out); });
    out.AdjustIndent(-1);
}
