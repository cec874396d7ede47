#pragma once

// Constants shared by the tag database's sources (not installed, not
// exported).
#include <cstdint>

namespace TagDatabaseDetail {

// Quality of a good value.
constexpr uint16_t kGoodQuality = 192;
// Property id of a tag's FullName field.
constexpr unsigned int kFullNamePropertyId = 5099;
// Message: the tag's task does not run.
constexpr unsigned kMsgTaskNotRunning = 860;

} // namespace TagDatabaseDetail
