/*
 * Looks up message ids in the module's string table and compares the loaded text with a copy
 * written out here. The rows go through one loop, so a message that is missing, misplaced or
 * changed shows up as a mismatch on its own id.
 */
#include "PropertyModelModule.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The table is searched by binary search: every id must resolve to its own
// text, which only holds while the table is sorted.
TEST(PropertyModelModule, MessagesResolveAcrossTheTable)
{
    struct Row { unsigned id; char const* text; };
    // The ids are not contiguous: 219, then 221 to 236, then 801 to 807. The lookup has to land on
    // the right entry on both sides of each gap.
    Row const rows[] = {
        {219, "Valid"},
        {221, "The mailbox part of the address is missing"},
        {222, "Invalid character in the mailbox name"},
        {223, "The mailbox name cannot begin with a full stop"},
        {224, "The mailbox name cannot end with a full stop"},
        {225, "The mailbox name cannot contain two consecutive full stops"},
        {226, "'@' character missing"},
        {227, "The domain part of the address is missing"},
        {228, "The domain part of the address cannot begin with a full stop"},
        {229, "The length of a subdomain must be 63 characters or shorter"},
        {230, "A subdomain must begin with a letter or a digit"},
        {231, "A subdomain can only contain letters, numbers and hyphens (-)"},
        {232, "The domain part of the address cannot end with a full stop"},
        {233, "Unterminated string"},
        {234, "The domain cannot contain contain consecutive full stops"},
        {235, "Email address is empty"},
        {236, "Missing ']' from the end of the domain literal"},
        {801, "Property '%s', the new value is type '%s', but the property expects type '%s'."},
        {802, "Property '%s', the new value '%hd' is outside the allowed range (%hd-%hd)."},
        {803, "Property '%s', not found."},
        {804, "Invalid enumeration '%s'."},
        {805, "Too many array indexes.  Variable references support up to 3 array indexes."},
        {806, "The minimum value of '%s' is %g."},
        {807, "The maximum value of '%s' is %g."},
    };
    for (Row const& row : rows) {
        // A new string for each row: a lookup that writes nothing leaves it empty and fails, where
        // a shared string could still hold the text of the row before.
        std::string text;
        g_PropertyModelModule.LoadResourceString(CZVLocale(), row.id, text);
        // Placeholders such as %s and %hd are compared as they stand, since loading does not
        // format the message.
        EXPECT_EQ(text, row.text) << row.id;
    }
}

}  // namespace ZV_TEST_FILE_ID
