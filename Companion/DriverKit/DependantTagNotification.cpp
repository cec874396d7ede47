/*
 * Sends a parent tag's state change to its dependants, each through its own task, or by a direct
 * call when the dependant has no running task.
 */
#include "DependantTagNotification.h"

#include "BaseTag.h"
#include "DriverInstanceCollection.h"

TaskQueueReqParentChangedState::TaskQueueReqParentChangedState(std::string const& dependantFullName)
    : TaskQueueReq(CClientAccessContext(std::string()), dependantFullName, nullptr, TagRequestCallbackArg{})
{
}

bool PostParentChangedState(CBaseTag& tag)
{
    CDriverTask* const task = tag.GetTask();
    if (task == nullptr || !task->IsRunning())
        return false;
    auto* request = new TaskQueueReqParentChangedState(tag.GetFullName());
    task->PostRequest(&tag, request);
    // Gives up the creator's reference; the request must not be touched after this.
    request->Release();
    return true;
}

void InformDependantTagsOfStateChange(CBaseTag const& parent)
{
    for (CBaseTag* dependant : parent.GetCollection().GetDependantTags(&parent)) {
        if (PostParentChangedState(*dependant))
            continue;
        dependant->DependantParentHasChangedState();
        dependant->SyncTagDatabaseFromLocalCache();
    }
}
