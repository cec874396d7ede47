/*
 * Appends one text entry per owner call to a shared list, so a test can still read the order of
 * calls after the tag is gone. ChangeConfiguration and OnTagRename run the base handling first and
 * record after it; ChangeTagFile and OnTagDelete only record.
 */
#include "RecordingTag.h"

#include <utility>

CRecordingTag::CRecordingTag(TagCreationContext& context, std::shared_ptr<Calls> calls)
    : CBaseTag(context), m_Type(context.m_Type), m_pCalls(std::move(calls))
{
}

void CRecordingTag::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    m_pCalls->push_back("ChangeConfiguration " + std::to_string(reason));
}

bool CRecordingTag::ChangeTagFile(char const* extension)
{
    m_pCalls->push_back(std::string("ChangeTagFile ") + extension);
    return true;
}

void CRecordingTag::OnTagRename(std::string const& newFullName)
{
    CBaseTag::OnTagRename(newFullName);
    m_pCalls->push_back("OnTagRename " + newFullName);
}

void CRecordingTag::OnTagDelete()
{
    m_pCalls->push_back("OnTagDelete");
}
