/*
 * Copies saved tag states into a list and later hands each to the driver tag of the same name.
 * Every entry owns its bytes, so the source buffer may go once AddTagDataState returns; loading
 * leaves the list as it is.
 */
#include "TagDataStateList.h"

#include "BaseTag.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ErrorLog.h"
#include "TagDatabaseModule.h"
#include "TagManager.h"

#include <algorithm>
#include <exception>
#include <memory>

void TagDataStateList::AddTagDataState(std::string const& fullName, uint16_t version, uint8_t const* data, size_t size)
{
    TagDataState state;
    state.m_FullName = fullName;
    state.m_Version = version;
    // Limited before the cast, so m_Size and the length of m_Data agree: 1500 bytes give 1024 for
    // both.
    state.m_Size = static_cast<uint32_t>(std::min<size_t>(size, TagDataState::kMaximumSize));
    state.m_Data.assign(data, data + state.m_Size);
    m_States.push_back(std::move(state));
}

void TagDataStateList::AddTagDataState(std::string const& fullName, uint16_t version, BinaryOutputBuffer const& buffer)
{
    std::unique_ptr<unsigned char[]> const bytes(buffer.ToByteArray());
    AddTagDataState(fullName, version, bytes.get(), buffer.GetTotalDataSize());
}

void TagDataStateList::LoadDataStateToDriverTags(CTagManager& tagManager, CErrorLog& errors) const
{
    for (TagDataState const& state : m_States) {
        CBaseTag* tag = tagManager.FindDriverTag(state.m_FullName);
        if (tag == nullptr)
            continue;
        // Caught per tag, so one unreadable state does not keep the rest from loading.
        try {
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, state.m_Data.data(), state.m_Size);
            tag->LoadTagState(state.m_Version, in);
        } catch (std::exception const&) {
            errors.LogError(g_TagDatabaseModule, 882, state.m_FullName.c_str());
        }
        // Also runs after a failed load, as the catch only logs.
        tag->SyncTagDatabaseFromLocalCache();
    }
}
