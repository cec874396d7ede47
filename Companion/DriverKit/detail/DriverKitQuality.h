#pragma once

#include <cstdint>

// Quality codes the driver kit sets itself (not installed, not exported).
namespace DriverKitQuality {

// The tag or item is not configured correctly.
constexpr uint16_t ConfigErrorQuality = 4;

} // namespace DriverKitQuality
