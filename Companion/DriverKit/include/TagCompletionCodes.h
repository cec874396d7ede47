#pragma once

// How a tag command, a transaction or a task request ended; one code space
// shared by the kit, the tag database, the server and the plug-ins. A
// transaction starts at TagCompletionFailed, never at success.
#include <cstdint>

enum TagCompletionCode : uint8_t {
    TagCompletionSuccess = 0,
    TagCompletionNotRunning = 1,          // not running / task not running
    TagCompletionFailed = 2,              // failed (generic)
    TagCompletionAccessDenied = 3,
    TagCompletionTagNotFound = 5,
    TagCompletionNoResponse = 11,         // no response / reply time-out
    TagCompletionReplyFormatError = 12,
    TagCompletionDeviceError = 13,
    TagCompletionCommunicationFailure = 16, // link lost
    TagCompletionDeviceNotRecognised = 18,
    TagCompletionTypeMismatch = 19,
    TagCompletionProtocolError = 20,
    TagCompletionOutOfRange = 21,         // a value its target type cannot hold
    TagCompletionOutcomeUnknown = 22,     // sent, but no answer came: it may still be carried out
};
