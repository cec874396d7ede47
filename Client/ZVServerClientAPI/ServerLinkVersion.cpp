/*
 * Answers questions about a link version from two constant tables: whether it is high enough for a
 * feature, and which product build it belongs to.
 */
#include "ServerLinkVersion.h"

namespace {

// The link version each feature test needs to be exceeded.
constexpr uint16_t FeatureThresholds[] = {19, 20, 20, 25, 28, 32, 37, 41, 43, 47, 54, 60, 66};

constexpr uint16_t FirstListedVersion = 17;
constexpr uint16_t LastListedVersion = 69;

// Product builds of link versions 17 to 69.
constexpr unsigned short ProductVersions[] = {
    302, 306, 307, 309, 311, 312, 313, 314, 314, 315, // 17-26
    317, 318, 319, 320, 321, 323, 324, 325, 326, 328, // 27-36
    329, 330, 331, 332, 333, 334, 335, 336, 337, 338, // 37-46
    338, 339, 342, 343, 344, 346, 348, 349, 353, 354, // 47-56
    355, 358, 360, 363, 367, 368, 369, 370, 371, 373, // 57-66
    375, 376, 377,                                    // 67-69
};
// Ties the table to its bounds, 69 - 17 + 1 = 53 entries, so the index below cannot run past the
// end.
static_assert(sizeof ProductVersions / sizeof ProductVersions[0] == LastListedVersion - FirstListedVersion + 1);

} // namespace

bool CServerLinkVersion::SupportsFeature(unsigned test) const
{
    if (test >= sizeof FeatureThresholds / sizeof FeatureThresholds[0])
        return false;
    // The threshold itself does not qualify: feature 6 has threshold 37, so version 37 fails and
    // 38 passes.
    return m_LinkVersion > FeatureThresholds[test];
}

unsigned CServerLinkVersion::GetProductVersionFromServerLinkVersion(uint16_t version)
{
    if (version > LastListedVersion)
        return 999;
    if (version < FirstListedVersion)
        return 300;
    // Version 20 gives index 3, which is build 309.
    return ProductVersions[version - FirstListedVersion];
}
