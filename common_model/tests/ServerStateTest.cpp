/*
 * Checks a server state that travels as a single byte. Each code in a table is loaded, compared
 * with its name, display text and main flag, and saved again to give the same byte.
 */
#include "ServerState.h"

#include "BinaryInput.h"
#include "DataFormatSettings.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(ServerState, NamesDisplayTextsAndMainStates)
{
    struct Case {
        int state;
        char const* name;
        char const* display;
        bool main;
    };
    // Display texts are coarser than names: 3 and 4 share one, as do 5 and 6, and 8 and 9. State 0
    // has a name but displays as unknown, and 20 and 255 are codes without a name.
    Case const cases[] = {
        {0, "Start", "Unknown state", false},
        {1, "SingleServer", "Server running in standalone mode", true},
        {2, "FirstPartnerConnect", "Searching for partner server", false},
        {3, "MainWithoutStandby", "Active server running without a standby server", true},
        {4, "MainWithoutStandbyConnecting", "Active server running without a standby server", true},
        {5, "MainWithStandbyWaitingForStandby", "Active server running with a standby server", true},
        {6, "MainWithStandbyTransferring", "Active server running with a standby server", true},
        {7, "StandbySynchronising", "Standby server synchronising to an active server", false},
        {8, "StandbyWaitForMain", "Standby server waiting for the active server", false},
        {9, "StandbyWaitForMainConnecting", "Standby server waiting for the active server", false},
        {10, "StandbySynchronised", "Standby server synchronised to an active server", false},
        {11, "StandbyVersionError", "Standby server cannot synchronize to a newer version active server", false},
        {12, "FailOverConfigurationError", "Server standby is not configured correctly", false},
        {13, "Disconnecting", "Disconnecting from partner server for server shutdown", false},
        {20, "???", "Unknown state", false},
        {255, "???", "Unknown state", false},
    };
    CDataFormatSettings const settings;
    for (Case const& c : cases) {
        ServerState state;
        state.LoadServerState(*ReaderOf(Bytes{static_cast<uint8_t>(c.state)}));
        // The raw code is kept even when it has no name: 20 stays 20 and is not turned into 0,
        // which is why saving can return the same byte.
        EXPECT_EQ(state.GetState(), c.state);
        EXPECT_STREQ(state.ToText(), c.name);
        EXPECT_EQ(state.IsMainState(), c.main) << c.state;
        EXPECT_EQ(Printed([&](CTextOutput& o) { state.PrintDisplayText(&settings, o); }), c.display);
        // Null settings are accepted and give the same text.
        EXPECT_EQ(Printed([&](CTextOutput& o) { state.PrintDisplayText(nullptr, o); }), c.display);
        if (c.state <= 255) {
            Bytes const bytes = Written([&](CBinaryOutput& o) { state.SaveServerState(o); });
            EXPECT_EQ(bytes, Bytes{static_cast<uint8_t>(c.state)});
        }
    }
    // A state that has not been loaded is Start, code 0.
    EXPECT_EQ(ServerState().GetState(), ServerState::Start);
}

}  // namespace ZV_TEST_FILE_ID
