#include "TagReCreation.h"

#include "TagConfiguration.h"

bool ConfigurationUpdateRequiresTagReCreation(TagConfiguration const& previous, TagConfiguration const& current,
                                              std::string& text)
{
    // A tag that never had a configuration has nothing to compare with.
    if (previous.GetSize() == 0 || previous.GetVersion() == current.GetVersion())
        return false;
    text = "version " + std::to_string(previous.GetVersion()) + " to " + std::to_string(current.GetVersion());
    return true;
}
