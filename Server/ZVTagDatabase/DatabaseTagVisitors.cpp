/*
 * Walks the tag tree and does one job per visited tag. A plain tag hands just itself to the
 * operation, while a folder hands itself over and then recurses into its children. The template
 * flag travels down with the walk and stays true once a template folder has set it; operations
 * meant for running tags test it, the others ignore it. One operation object serves a whole walk,
 * so counts, errors and results gather in its members or in the objects it was constructed with.
 */
#include "DatabaseTagVisitors.h"

#include "BaseTag.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagCrossReferenceList.h"
#include "TagFileCollection.h"
#include "TagManager.h"
#include "TextOutput.h"
#include "ZVLocale.h"

#include <exception>
#include <vector>

DatabaseTagOperation::~DatabaseTagOperation() = default;

void CDatabaseTag::ForEachDriverTag(DatabaseTagOperation& op, bool inTemplate)
{
    op.DoOperation(this, inTemplate);
}

void CDatabaseTagFolder::ForEachDriverTag(DatabaseTagOperation& op, bool inTemplate)
{
    // A folder marked as a template counts as lying in one itself. The walk looks only downwards,
    // so a caller that starts inside a template has to pass true.
    bool const below = inTemplate || m_bTemplate;
    op.DoOperation(this, below);
    // This runs over the live child container, so an operation must not add or remove children of
    // a folder being walked.
    for (auto const& [name, child] : m_Children)
        child->ForEachDriverTag(op, below);
}

DatabaseTagOperationCreateTagConfigurationAndData::DatabaseTagOperationCreateTagConfigurationAndData(
    CDatabase* database, CErrorLog& errors)
    : m_pDatabase(database), m_Errors(errors)
{
}

void DatabaseTagOperationCreateTagConfigurationAndData::DoOperation(CDatabaseTag* tag, bool)
{
    // The exception is caught per tag, so one tag that fails to build does not end the walk for
    // the rest of the tree.
    try {
        tag->BuildTagConfigurationAndData(m_pDatabase->GetVersion(), m_pDatabase->GetMemoryLayoutCache());
    } catch (std::exception const& failure) {
        if (COutputLog* log = m_pDatabase->GetOutputLog())
            log->PrintError("*** Tag '%s' configuration not built: %s", tag->GetFullName().c_str(), failure.what());
        // Dropping the block and the alarm entry keeps a half-built tag from being used; the early
        // return also skips the size check and the alarm registration below.
        tag->GetTagConfigurationAndData().AllocateData(nullptr, 0);
        m_pDatabase->GetAlarmManager().RemoveTag(tag);
        return;
    }
    tag->GetTagConfigurationAndData().ValidateSizesWithTagManagerBaseTag(m_Errors);
    m_pDatabase->GetAlarmManager().AddNewTag(tag);
}

DatabaseTagOperationCreateDriverInstance::DatabaseTagOperationCreateDriverInstance(CDatabase* database,
                                                                                   TagConfigChangeReason reason)
    : m_pDatabase(database), m_Reason(reason)
{
}

void DatabaseTagOperationCreateDriverInstance::DoOperation(CDatabaseTag* tag, bool inTemplate)
{
    // A tag in a template is passed over, not cleaned up: a run-time tag it still has must be
    // removed by the delete operation.
    if (!inTemplate)
        m_pDatabase->GetTagManager().CreateOrUpdateTag(nullptr, tag->GetPreviousConfiguration(), *tag, m_Reason);
}

DatabaseTagOperationDeleteDriverInstance::DatabaseTagOperationDeleteDriverInstance(CDatabase* database)
    : m_pDatabase(database)
{
}

void DatabaseTagOperationDeleteDriverInstance::DoOperation(CDatabaseTag* tag, bool)
{
    // Done whatever the flag says, so run-time tags also go below a folder that has already been
    // marked as a template.
    m_pDatabase->GetTagManager().RemoveTag(*tag);
    m_pDatabase->GetAlarmManager().RemoveTag(tag);
}

DatabaseTagOperationFindReferences::DatabaseTagOperationFindReferences(std::string const& target,
                                                                       CTagCrossReferenceList& references)
    : m_Target(target), m_References(references)
{
}

void DatabaseTagOperationFindReferences::DoOperation(CDatabaseTag* tag, bool)
{
    std::string const fullName = tag->GetFullName();
    tag->GetReferencesToTag(fullName, m_Target, m_References);
    if (TagFileCollection const* files = tag->GetTagFiles()) {
        std::vector<std::string> referring;
        // The file search yields only the files, so the holder's name is added to each below,
        // giving the same shape of entry as for properties.
        files->GetReferencesToTag(m_Target.TagName(), referring);
        for (std::string const& file : referring)
            m_References.AddFieldCrossReference(fullName, file);
    }
}

DatabaseTagOperationChangeTagVersion::DatabaseTagOperationChangeTagVersion(CDatabase* database,
                                                                           std::string const& text,
                                                                           unsigned int oldVersion,
                                                                           unsigned int newVersion)
    : CTagUpgradeContext(text, oldVersion, newVersion), m_pDatabase(database)
{
}

void DatabaseTagOperationChangeTagVersion::DoOperation(CDatabaseTag* tag, bool)
{
    // The context has to describe this tag before its type is called, because the type calls back
    // into ChangeTagType and LookupTag while it upgrades.
    m_pTag = tag;
    std::string const fullName = tag->GetFullName();
    SetObject(tag, fullName);
    // The path of any of the tag's files without the file's name: a
    // callback appends the name of the file it reads.
    std::string path;
    if (m_pDatabase->GetTagFilePath(fullName, "x", path))
        GetFilePath() = path.substr(0, path.size() - 1);
    tag->GetMetadataTagType()->ChangeTagVersion(*this);
    // Built last, since the call above may have changed both the fields and the type. The new
    // version is taken from the context because CDatabase::ChangeVersion updates the database's
    // own version only after the walk.
    tag->BuildTagConfigurationAndData(GetNewVersion(), m_pDatabase->GetMemoryLayoutCache());
}

bool DatabaseTagOperationChangeTagVersion::ChangeTagType(std::string const& typeName)
{
    MetadataTagType const* type = m_pDatabase->GetDriverManager().FindTagType(typeName);
    // There is no current tag until the first DoOperation. Folders are refused because the cast
    // below holds only for driver tags.
    if (type == nullptr || m_pTag == nullptr || m_pTag->IsFolder())
        return false;
    static_cast<CDatabaseTagDriver*>(m_pTag)->SetObjectType(type);
    return true;
}

CZVObject* DatabaseTagOperationChangeTagVersion::LookupTag(std::string const& fullName)
{
    // The tag found may be one the walk has not reached yet, and so still in its old form.
    return m_pDatabase->FindTagByFullName(fullName);
}

DatabaseTagOperationCheckTagIsInDriverManager::DatabaseTagOperationCheckTagIsInDriverManager(CTagManager& manager,
                                                                                             COutputLog& log,
                                                                                             bool& result)
    : m_Manager(manager), m_Log(log), m_Result(result)
{
}

void DatabaseTagOperationCheckTagIsInDriverManager::DoOperation(CDatabaseTag* tag, bool inTemplate)
{
    std::string const fullName = tag->GetFullName();
    bool const present = m_Manager.FindDriverTag(fullName) != nullptr;
    // A type that can no longer be created only exists so that stored tags
    // load: it runs nothing.
    bool const obsolete = tag->GetMetadataTagType()->GetCreatable() == nullptr;
    // Null means the tag is as it should be. The template test comes first, so an obsolete tag
    // inside a template is reported as a template fault.
    char const* fault = nullptr;
    if (inTemplate)
        fault = present ? "TagManager Error: Template Database tag '%s' is in the driver manager" : nullptr;
    else if (obsolete)
        fault = present ? "TagManager Error: Obsolete Database tag '%s' is in the driver manager" : nullptr;
    else
        fault = present ? nullptr : "TagManager Error: Database tag '%s' is not in the driver manager";
    if (fault != nullptr) {
        m_Log.PrintError(fault, fullName.c_str());
        // The result is only ever cleared here, so the caller must set it to true before the walk.
        m_Result = false;
    }
}

void DatabaseTagOperationListDriverTagTypes::DoOperation(CDatabaseTag* tag, bool)
{
    MetadataTagType const* type = tag->GetMetadataTagType();
    // The first tag of a type creates its entry with count 0, so three tags of one type end with a
    // count of 3.
    TagCountAndType& entry = m_Counts[type->GetTypeName()];
    ++entry.m_Count;
    entry.m_pType = type;
}

void DatabaseTagOperationListDriverTagTypes::GenerateReport(CZVLocale const& locale, CTextOutput& out) const
{
    // Without this the heading would be printed with no lines under it.
    if (m_Counts.empty())
        return;
    out.PrintLine("This will also delete:");
    for (auto const& [name, entry] : m_Counts)
        out.PrintLine("  %d %s", entry.m_Count, entry.m_pType->GetDisplayName(locale).c_str());
}

void DatabaseTagOperationStandyMarkForTransfer::DoOperation(CDatabaseTag* tag, bool)
{
    tag->MainMarkForStandbyTransfer();
}

void CountAlarmObjectsOp::DoOperation(CDatabaseTag* tag, bool inTemplate)
{
    // Alarm types inside templates are left out, as nothing there runs.
    if (!inTemplate && tag->GetMetadataTagType()->IsTypeOf(MetadataTagAlarm()))
        ++m_Count;
}

void ClearLocalPropertiesOp::DoOperation(CDatabaseTag* tag, bool)
{
    tag->ClearLocalProperties();
}
