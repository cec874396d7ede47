#pragma once

// The configuration lock of the tag database: readers around queries, the
// writer around every change to the tag tree and its run-time tags.
#include "ZVReaderWriterLock.h"

using CConfigurationLock = CZVReaderWriterLock;
