// The instance collection as the host of channel transactions, and data that
// other links route to a tag.
#include "BaseTag.h"
#include "ChannelTrans.h"
#include "DriverInstanceCollection.h"
#include "DriverTask.h"

#include <cstdio>
#include <memory>

CBaseTag* CDriverInstanceCollection::FindDriverTagByIdentification(TagIdentification const& identification) const
{
    for (auto const& [name, entry] : m_Tags)
        if (entry.m_pTag->GetIdentification() == identification)
            return entry.m_pTag.get();
    return nullptr;
}

namespace {

void CompleteOnTag(CBaseTag& tag, CChannelTrans* transaction)
{
    tag.OnTransactionComplete(transaction);
    tag.OnTaskCallbackComplete();
}

} // namespace

void CDriverInstanceCollection::DeliverCompletedTransaction(CChannelTrans* transaction)
{
    std::shared_ptr<CChannelTrans> owned(transaction);
    TagIdentification const identification = transaction->GetTagIdentification();
    CBaseTag* const tag = FindDriverTagByIdentification(identification);
    if (tag == nullptr)
        return;
    CDriverTask* const task = tag->GetTask();
    // On the tag's own task (the usual case: the tag is on the channel's
    // task), or with no task running for it, the tag hears of it at once.
    if (task == nullptr || task->IsOnTaskThread() || !task->IsRunning()) {
        CompleteOnTag(*tag, transaction);
        return;
    }
    // The tag may be gone when its task gets to it: it is looked up again.
    task->Post([this, identification, owned] {
        if (CBaseTag* const target = FindDriverTagByIdentification(identification))
            CompleteOnTag(*target, owned.get());
    });
}

bool CDriverInstanceCollection::IsDriverLogLevelVerbose(int level) const
{
    return level <= m_DriverLogLevel;
}

void CDriverInstanceCollection::TransactionPrintLogVA(TagIdentification const& identification, int level,
                                                      char const* format, va_list args)
{
    if (CBaseTag* const tag = FindDriverTagByIdentification(identification)) {
        tag->PrintLogVA(level, format, args);
        return;
    }
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "Tag %u:%u: ", identification.m_TagId, identification.m_Instance);
    PrintTagLog(level, std::string(prefix) + text);
}

bool CDriverInstanceCollection::CallOnRxRoutedData(TagIdentification const& identification, uint8_t const* data,
                                                   unsigned int size)
{
    CBaseTag* const tag = FindDriverTagByIdentification(identification);
    if (tag == nullptr)
        return false;
    tag->OnRxRoutedData(data, size);
    return true;
}

void CDriverInstanceCollection::ReapLater(std::function<void()> finish)
{
    m_Reaper.ReapLater(std::move(finish));
}
