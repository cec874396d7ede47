#pragma once

// The control interface of the stand-in system-bus library that the tests
// load in place of libsystemd. It answers the sd-bus calls of the service
// control from a table of unit properties, records the manager method calls
// and counts the objects it handed out that were not yet released. Tests
// reach these functions through dlsym on the library they loaded.
extern "C" {

// Forgets all properties, calls and counters; open and call succeed again.
typedef void (*ZVFakeSdResetFunction)(void);
// The result sd_bus_open_system returns from now on (negative: an errno).
typedef void (*ZVFakeSdSetOpenResultFunction)(int result);
// A string property of the object at path.
typedef void (*ZVFakeSdSetPropertyFunction)(char const* path, char const* property, char const* value);
// The result of the next manager method calls; a negative result also fills
// the error with message (copied).
typedef void (*ZVFakeSdSetCallResultFunction)(int result, char const* message);
// Number of sd_bus_call_method calls so far.
typedef int (*ZVFakeSdGetCallCountFunction)(void);
// The last call as "destination|path|interface|member|types|arg1|arg2".
typedef char const* (*ZVFakeSdGetLastCallFunction)(void);
// Buses, reply messages and error texts handed out and not yet released.
typedef int (*ZVFakeSdGetLiveObjectsFunction)(void);
}
