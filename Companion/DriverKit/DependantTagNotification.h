#pragma once

// A data point's state (value, quality or time) changed: every tag that
// took it as parent through a parent reference (an alarm on its source, for
// instance) is told with DependantParentHasChangedState on the dependant's
// own task, never on the caller's thread, so that no tag runs on another
// tag's task. A dependant without a running task is told at once.
//
// Call on the parent's task or under the configuration write lock (the
// list of dependants changes only under the write lock).
#include "DriverKitExport.h"
#include "TaskQueueReq.h"

class CBaseTag;

// The request that carries the news to a dependant's task; it completes
// with no callback. A dependant deleted before its task reaches the request
// is never told.
class DRIVERKIT_API TaskQueueReqParentChangedState : public TaskQueueReq {
public:
    explicit TaskQueueReqParentChangedState(std::string const& dependantFullName);
};

DRIVERKIT_API void InformDependantTagsOfStateChange(CBaseTag const& parent);
// Queues DependantParentHasChangedState for the tag on its own task; false,
// nothing queued, when the tag has no running task.
DRIVERKIT_API bool PostParentChangedState(CBaseTag& tag);
