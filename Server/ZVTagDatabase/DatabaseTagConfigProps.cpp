// Configuration clients' reads and changes of single tag properties and of
// local overrides on tags that follow a template.
#include "Database.h"

#include "ClientAccessContext.h"
#include "DatabaseTagEditing.h"
#include "DatabaseTextTokens.h"
#include "ErrorLog.h"
#include "ErrorLocation.h"
#include "LogicParseContext.h"
#include "MetadataTagType.h"
#include "PropertyModelModule.h"
#include "TagConfigSummary.h"
#include "TagDataStateList.h"
#include "TagDatabaseModule.h"
#include "TextInputFromRawData.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVLocale.h"
#include "ZVProperty.h"

#include <list>
#include <memory>
#include <string>

using namespace DatabaseTagEditing;

namespace {

constexpr unsigned kMsgPropertiesModified = 933;
constexpr unsigned kMsgNotLinked = 904;
constexpr unsigned kMsgPropertyNotFound = 905;

bool IsPasswordProperty(CZVProperty const* property)
{
    return property != nullptr &&
           dynamic_cast<CZVObjPropertyTypePassword const*>(property->GetPropertyType()) != nullptr;
}

// "name=literal" for the change text of event 933; a password as the mask.
std::string ChangeEntry(CDatabaseTag const& tag, std::string const& name, CValue const& value)
{
    std::string entry = name + "=";
    if (IsPasswordProperty(tag.FindProperty(CDatabaseTag::kDatabaseVersion, name))) {
        entry += CDatabase::kMaskedPassword;
        return entry;
    }
    CTextOutputString literal;
    value.GetAsLiteral(literal);
    return entry + literal.GetString();
}

// The configuration text with the value of every password assignment
// replaced by the mask, for the event log. The text goes through the same
// lexer the import uses, token by token, so everything else stays as read
// (line ends as LF).
std::string MaskPasswordAssignments(CDatabaseTag const& tag, std::string const& text)
{
    TextInputFromRawData input(reinterpret_cast<unsigned char const*>(text.data()),
                               static_cast<unsigned>(text.size()));
    CLogicParseContext lexer(&input, nullptr);
    std::string masked;
    CLogicToken token;
    // Copies white space and comments; returns the type of the next token.
    auto const next = [&]() {
        for (;;) {
            int const type = lexer.GetNextLogicToken(token);
            if (type != ParseTokenWhitespace && type != ParseTokenEndOfLine && type != LogicTokenComment &&
                type != LogicTokenCppComment && type != LogicTokenPragma)
                return type;
            masked += token.Text();
        }
    };
    for (int type = next(); type != ParseTokenEOF; type = next()) {
        masked += token.Text();
        if (type != ParseTokenIdentifier ||
            !IsPasswordProperty(tag.FindProperty(CDatabaseTag::kDatabaseVersion, token.Text())))
            continue;
        if ((type = next()) == ParseTokenEOF)
            break;
        masked += token.Text();
        if (type != LogicTokenAssign)
            continue;
        if ((type = next()) == ParseTokenEOF)
            break;
        // A sign standing apart from its number takes the number along.
        if ((type == '-' || type == '+') && next() == ParseTokenEOF)
            break;
        masked += CDatabase::kMaskedPassword;
    }
    return masked;
}

// A change of a tag's configuration: the write lock while the database
// runs and the tag the client may change; a null tag after logging 922, 851
// or 867.
struct TagEdit {
    std::unique_ptr<CConfigurationWriteLock> m_pLock;
    CDatabaseTag* m_pTag = nullptr;
};

TagEdit LockAndFindTag(CDatabase& database, CClientAccessContext const& context, std::string const& fullName,
                       CErrorLog& errors)
{
    TagEdit edit;
    edit.m_pLock = LockWhileRunning(database, errors);
    if (edit.m_pLock == nullptr)
        return edit;
    CDatabaseTag* const tag = FindTagOrLog(database, fullName, errors);
    if (tag != nullptr && CheckWriteAccess(context, *tag, errors))
        edit.m_pTag = tag;
    return edit;
}

// The run-time tags take the tags' changed configuration (a client's edit)
// and the tasks are told.
void UpdateRunTimeTags(CDatabase& database, std::list<CDatabaseTag*> const& tags, CErrorLog& errors)
{
    for (CDatabaseTag* tag : tags)
        database.UpdateTagManagerForTag(tag, TagConfigChangeClientEdit, errors);
    database.GetTagManager().ProcessPostConfigurationChangeSet(TagConfigChangeClientEdit);
    database.GetTagManager().NotifyTasksOfConfigurationChange();
}

// The configuration is to be saved; the history's SQL catalogue follows it.
void MarkConfigurationChanged(CDatabase& database)
{
    database.SetConfigurationModifiedButNotSaved(true);
    database.HandleChangeInHistoricDataIndex();
}

} // namespace

bool CDatabase::GetTagConfigProps(CClientAccessContext const& context, std::string const& fullName,
                                  CPropertySet& set, std::string& helpLink, CTagConfigSummary& summary,
                                  CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    tag->GetPropertySet(context.GetClientLocale(), GetVersion(), set);
    char const* link = tag->GetMetadataTagType()->GetHelpLink();
    helpLink = link != nullptr ? link : "";
    summary.SetFullTagName(tag->GetFullName());
    tag->GetTagConfigSummary(summary);
    return true;
}

bool CDatabase::SetTagConfigProp(CClientAccessContext const& context, std::string const& fullName,
                                 std::string const& name, CValue const& value, CErrorLog& errors)
{
    return SetTagConfigProps(context, fullName, 1, &name, &value, errors);
}

bool CDatabase::SetTagConfigProps(CClientAccessContext const& context, std::string const& fullName, int count,
                                  std::string const* names, CValue const* values, CErrorLog& errors)
{
    TagEdit const edit = LockAndFindTag(*this, context, fullName, errors);
    CDatabaseTag* const tag = edit.m_pTag;
    if (tag == nullptr)
        return false;

    // Every value is checked before any is set: a request refused for one
    // of its values changes none.
    bool accepted = true;
    for (int i = 0; i < count; ++i) {
        ErrorLocationString const where(names[i].c_str());
        CZVProperty const* const property = tag->FindProperty(GetVersion(), names[i]);
        CValue converted;
        if (property == nullptr) {
            errors.LogError(g_PropertyModelModule, PM_MSG_PROPERTY_NOT_FOUND, names[i].c_str());
            accepted = false;
        } else if (!property->ConvertValue(where, values[i], converted, errors)) {
            accepted = false;
        }
    }
    if (!accepted)
        return false;

    std::list<CDatabaseTag*> copies;
    tag->GetMatchingLinkedTags(copies);
    std::string changes;
    for (int i = 0; i < count; ++i) {
        ErrorLocationString const where(names[i].c_str());
        if (tag->SetConfigurationProperty(GetVersion(), where, names[i].c_str(), values[i], errors) !=
            CZVObject::SetChanged)
            continue;
        if (!changes.empty())
            changes += ", ";
        changes += ChangeEntry(*tag, names[i], values[i]);
        for (CDatabaseTag* copy : copies)
            if (!copy->IsLocalProperty(names[i]))
                copy->SetConfigurationProperty(GetVersion(), where, names[i].c_str(), values[i], errors);
    }
    if (changes.empty())
        return Succeeded(errors);

    copies.push_front(tag);
    UpdateRunTimeTags(*this, copies, errors);
    tag->LogConfigurationTrackingEvent(context, kMsgPropertiesModified, changes.c_str());
    MarkConfigurationChanged(*this);
    return Succeeded(errors);
}

bool CDatabase::SetTagConfigPropOverride(CClientAccessContext const& context, std::string const& fullName,
                                         std::string const& name, bool override, CValue& value, CErrorLog& errors)
{
    TagEdit const edit = LockAndFindTag(*this, context, fullName, errors);
    CDatabaseTag* const tag = edit.m_pTag;
    if (tag == nullptr)
        return false;
    if (!tag->IsLinkedToTemplate())
        return Refuse(errors, kMsgNotLinked, fullName.c_str());
    CZVProperty* const property = tag->FindProperty(GetVersion(), name);
    if (property == nullptr)
        return Refuse(errors, kMsgPropertyNotFound, name.c_str());

    bool const wasOverridden = tag->IsLocalProperty(name);
    tag->SetLocalProperty(GetVersion(), property, override);
    property->GetValue(value);
    if (wasOverridden != override)
        UpdateRunTimeTags(*this, {tag}, errors);
    MarkConfigurationChanged(*this);
    return Succeeded(errors);
}

bool CDatabase::SetTagConfiguration(CClientAccessContext const& context, std::string const& fullName,
                                    std::string const& configurationText, CErrorLog& errors)
{
    TagEdit const edit = LockAndFindTag(*this, context, fullName, errors);
    CDatabaseTag* const tag = edit.m_pTag;
    if (tag == nullptr)
        return false;

    TextInputFromRawData input(reinterpret_cast<unsigned char const*>(configurationText.data()),
                               static_cast<unsigned>(configurationText.size()), "Config");
    CLogicParseContext parser(&input, errors.GetOutputLog());
    // A client's text sets properties only: the run-time data keeps its state.
    TagDataStateList ignoredStates;
    // The whole text is read before anything of the tag changes: a text
    // refused at its last entry leaves the tag as it was.
    CDatabaseTag::DeferredEdits edits;
    bool read = tag->ImportProperties(CZVLocale(), parser, CDatabaseTag::kDatabaseVersion, ignoredStates, &edits);
    // The import stops at the first token that names no property; here the
    // text must end there, or the rest would be dropped unseen.
    CLogicToken rest;
    if (read && DatabaseTextTokens::NextToken(parser, rest) != ParseTokenEOF) {
        parser.LogUnexpectedTokenError(rest, "Property name");
        read = false;
    }
    errors.PropagateErrorAndWarningCount(parser);
    // A warning (a property the tag does not have) refuses the text too.
    if (!read || errors.GetErrorCount() != 0 || errors.GetWarningCount() != 0)
        return false;
    for (auto const& edit : edits)
        edit(errors);
    UpdateRunTimeTags(*this, {tag}, errors);
    tag->LogConfigurationTrackingEvent(context, kMsgPropertiesModified,
                                       MaskPasswordAssignments(*tag, configurationText).c_str());
    MarkConfigurationChanged(*this);
    return errors.GetErrorCount() == 0 && errors.GetWarningCount() == 0;
}
