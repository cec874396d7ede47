#pragma once

// The alarm records of tags' data blocks are the driver kit's ZVAlarmData:
// the run-time alarm tags write them and the tag database reads them.
#include "ZVAlarmData.h"
