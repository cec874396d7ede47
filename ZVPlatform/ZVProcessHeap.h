#pragma once

// How the process's heap gives memory back to the system.
#include "ZVPlatformExport.h"

// Keeps freed heap memory for reuse instead of handing it back to the system
// at once: blocks below 32 MB come from the heap, and the heap is trimmed only
// when more than 64 MB at its end is free. A server that builds a large
// response (a week of history, a poll of thousands of nodes) then frees it
// would otherwise fault the same pages in again for the next one. Call it
// once, at process start, before threads are started; true when the C
// library took both settings.
ZVPLATFORM_API bool ZVKeepFreedHeapForReuse();
