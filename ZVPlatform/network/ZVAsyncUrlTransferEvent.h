#pragma once

// What the owner of a ZVAsyncUrlTransferThread is told by the thread. All
// three calls arrive on the transfer thread, without the thread's lock held.
#include "ZVPlatformExport.h"

class ZVPLATFORM_API ZVAsyncUrlTransferEvent {
public:
    virtual ~ZVAsyncUrlTransferEvent();

    // The thread has started, before it makes its multi handle.
    virtual void OnAsyncUrlTransferThreadStart();
    // One or more requests have completed in this pass: the owner collects
    // them with GetNextCompletedRequest (on this or any other thread).
    virtual void OnAsyncUrlTransfersCompleted() = 0;
    // The thread is about to end; its requests have been deleted.
    virtual void OnAsyncUrlTransferThreadStop();
};
