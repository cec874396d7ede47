// A database tag's history: its registration with the database's history
// index and how SQL presents its values.
#include "DatabaseTag.h"

#include "Database.h"
#include "DatabaseTagVisitors.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "MetadataTagTypeHistoric.h"
#include "StringFromValue.h"
#include "TagScale.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVScopedLock.h"

#include <cstdio>
#include <string>

std::string CDatabaseTag::GetHistoricValueExpression(unsigned int flags, std::string const& displayFormat,
                                                     unsigned int displayDigits)
{
    if ((flags & kHistoricFormatValue) != 0 && !displayFormat.empty()) {
        // The format goes in as an SQL string literal: a quote in it doubles.
        CTextOutputString expression;
        expression.Print("FORMAT_NUMBER( Value, ");
        CValue const format(displayFormat.c_str(), static_cast<unsigned int>(displayFormat.size()), ET_WSTRING);
        StringFromValue::SqlLiteralFromValue(&format, expression);
        expression.Print(" ) AS \"Value\"");
        return expression.MoveString();
    }
    if ((flags & kHistoricRoundValue) != 0 && displayDigits != 0)
        return "ROUNDSD( Value, " + std::to_string(static_cast<int>(displayDigits)) + " ) AS \"Value\"";
    return "Value";
}

void CDatabaseTag::ReleaseHistoricStorage()
{
    if (m_pHistoricDataTable != nullptr)
        m_pHistoricDataTable->Release();
    m_pHistoricDataTable = nullptr;
    m_nHistoricId = 0;
}

void CDatabaseTag::MarkTakesNewName()
{
    class MarkOp : public DatabaseTagOperation {
    public:
        void DoOperation(CDatabaseTag* tag, bool) override { tag->m_bTakesNewName = true; }
    } mark;
    ForEachDriverTag(mark, IsTemplateTag());
}

void CDatabaseTag::SetAndConfigureHistoricStorage()
{
    // Templates only describe tags: they keep no history of their own (and
    // take no name's history aside: a tag moved out of one does, under the
    // name it gets then).
    bool const inTemplate = IsTemplateTag();
    CHistoricDataIndex* const names = m_pDatabase != nullptr &&
                                              !m_pDatabase->GetHistoricDataStore().GetFolder().GetPath().empty()
                                          ? &m_pDatabase->GetHistoricDataStore().GetIndex()
                                          : nullptr;
    if (m_bTakesNewName && !inTemplate && names != nullptr) {
        m_bTakesNewName = false;
        // A tag that holds a table takes its own history along (below); any
        // other history under the name is an earlier tag's.
        if (m_pHistoricDataTable == nullptr)
            names->KeepAsideHistoricTag(GetFullName(), "another tag takes the name");
    }
    MetadataTagTypeHistoric const* const historic = MetadataTagTypeHistoric::FindHistoric(*GetMetadataTagType());
    if (historic == nullptr)
        return;
    if (inTemplate) {
        ReleaseHistoricStorage();
        return;
    }
    CValue enable;
    GetPropertyValue(kDatabaseVersion, historic->GetEnableProperty().c_str(), enable);
    if (!enable.IsDefined() || enable.IsZero()) {
        ReleaseHistoricStorage();
        return;
    }
    // Without its folder the index would make the tables wherever the
    // process runs.
    if (m_pDatabase == nullptr || m_pDatabase->GetHistoricDataStore().GetFolder().GetPath().empty())
        return;
    CHistoricDataIndex& index = m_pDatabase->GetHistoricDataStore().GetIndex();
    std::string const fullName = GetFullName();
    uint32_t id = 0;
    // The name may still name another tag's history (a deleted tag's): the
    // tag's own is the one it registered.
    auto const ownName = [&] { return index.FindHistoricId(fullName, id) && id == m_nHistoricId; };
    if (m_pHistoricDataTable != nullptr && !ownName()) {
        // Renamed since it registered: its history follows it under the new
        // name rather than starting again (an earlier tag's history under
        // that name is kept aside).
        std::string registeredName;
        {
            CZVScopedLock lock(index.GetHistoricCS());
            if (HistoricTagAttributes const* attributes = index.FindHistoricTagAttributes(m_nHistoricId))
                registeredName = attributes->m_Source;
        }
        if (!registeredName.empty())
            index.RenameHistoricTag(registeredName, fullName);
    }
    if (m_pHistoricDataTable != nullptr && ownName()) {
        m_nHistoricId = id;
    } else {
        // No table yet, or the index knows the tag under no name: register
        // it anew.
        ReleaseHistoricStorage();
        m_pHistoricDataTable = index.AddHistoricTag(fullName, historic->GetHistoricType(), id);
        if (m_pHistoricDataTable == nullptr)
            return;
        m_nHistoricId = id;
    }

    unsigned int sampleCount = 0;
    GetPropertyValue(kDatabaseVersion, historic->GetSampleCountProperty().c_str(), sampleCount);
    CTagScale scale;
    GetTagScale(scale);
    std::string displayFormat;
    unsigned int displayDigits = 0;
    GetPropertyValue(kDatabaseVersion, "DisplayFormat", displayFormat);
    GetPropertyValue(kDatabaseVersion, "DisplayDigits", displayDigits);
    index.SetHistoricTagParameters(m_nHistoricId, sampleCount, scale,
                                   GetHistoricValueExpression(historic->GetFlags(), displayFormat, displayDigits));
}

void CDatabase::ReleaseHistoricStorageOfTree()
{
    class ReleaseOp : public DatabaseTagOperation {
    public:
        void DoOperation(CDatabaseTag* tag, bool) override { tag->ReleaseHistoricStorage(); }
    } release;
    ForEachDriverTag(release, false);
}

CHistoricDataTable* CDatabaseTag::GetHistoricDataTable() const
{
    if (m_pHistoricDataTable != nullptr)
        m_pHistoricDataTable->AddRef();
    return m_pHistoricDataTable;
}
