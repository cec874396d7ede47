#pragma once

// How much a server link writes to its log. Errors are written at every level
// above None.
enum ServerLinkLogging : int {
    ServerLinkLogNone = 0,
    // Creation, deletion, socket creation, resolved addresses, socket
    // exceptions, bytes while idle.
    ServerLinkLogDefault = 1,
    ServerLinkLogRequest = 2,   // one line per request and reply
    ServerLinkLogReadWrite = 3, // every read and write
    ServerLinkLogData = 4,      // frame contents
};
