#pragma once

// The application's side of the asynchronous link: the link thread calls it
// when it starts and stops and whenever events wait in the application
// queue. OnAsyncServerLinkHostEvents runs on the link thread; it only tells
// the application to call ProcessAllApplicationHostEvents on its own thread.
#include "ZVServerClientAPIExport.h"

class CLIENT_API AsyncServerLinkCallback {
public:
    virtual ~AsyncServerLinkCallback();
    virtual void OnAsyncServerLinkThreadStart() {}
    virtual void OnAsyncServerLinkHostEvents() = 0;
    virtual void OnAsyncServerLinkThreadStop() {}
};
