#pragma once

// A command that a tag of this plug-in posted to another tag completes on
// any thread; the tag takes its outcome on its own task, and only while it
// still exists.
#include "DriverTask.h"
#include "OutputLog.h"
#include "TagRequestCallback.h"

#include <cstdint>
#include <memory>
#include <string>

// Posts (tag->*take)(id, code, first message, whether there were messages)
// to the tag's task, then brings the tag's data to the database; nothing
// runs once *alive is false or when the tag runs on no task.
template <class Tag>
void PostRequestOutcomeToTask(Tag* tag, std::shared_ptr<bool> const& alive, TagRequestCallbackArg const& argument,
                              uint8_t code, COutputLogToRawList const& messages,
                              void (Tag::*take)(uint32_t, uint8_t, std::string const&, bool))
{
    CDriverTask* const task = tag->GetTask();
    if (task == nullptr)
        return;
    COutputLogToRawList::LogEntry const* first = messages.GetFirstEntry();
    std::string firstMessage = first != nullptr ? first->m_Text : std::string();
    bool const hasMessages = first != nullptr;
    task->Post([tag, alive, take, id = argument.m_Id, code, firstMessage = std::move(firstMessage), hasMessages] {
        if (!*alive)
            return;
        (tag->*take)(id, code, firstMessage, hasMessages);
        tag->SyncTagDatabaseFromLocalCache();
    });
}
