#pragma once

// Whether a configuration change can be handed to the run-time tag that runs
// the old configuration, or whether the tag must be built again from the
// new one. The tag database asks it after its own checks (type, data size,
// parent) found nothing.
#include "DriverKitExport.h"

#include <string>

class TagConfiguration;

// True, with a short description of the change in text, when the run-time
// tag cannot take current in place of previous: the blocks were built at
// different versions, so the tag would read the new bytes with the old
// layout.
DRIVERKIT_API bool ConfigurationUpdateRequiresTagReCreation(TagConfiguration const& previous,
                                                            TagConfiguration const& current, std::string& text);
