/*
 * Checks how a link version maps to a product version and to the features it supports, and what a
 * link derives from its version, its number and its key. The links are made without a peer and
 * never connect, so the tests need no server. The version tables are tested at their borders,
 * where a wrong comparison would show.
 */
#include "ServerLinkVersion.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "LinkParameters.h"
#include "PasswordMasterKey.h"
#include "ZVSecureWString.h"
#include "ServerLinkTCP.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(ServerLinkVersion, ProductVersionOfLinkVersion)
{
    struct Case {
        uint16_t link;
        unsigned product;
    };
    // Several link versions can share a product version, as 24 and 25 do with 314. Link version 69
    // is the last with a product of its own; from 70 up to the uint16_t maximum the answer is 999.
    Case const cases[] = {{0, 300},   {16, 300},  {17, 302},  {18, 306},  {24, 314},  {25, 314},
                          {26, 315},  {36, 328},  {46, 338},  {47, 338},  {48, 339},  {55, 353},
                          {60, 363},  {66, 373},  {68, 376},  {69, 377},  {70, 999},  {65535, 999}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(CServerLinkVersion::GetProductVersionFromServerLinkVersion(c.link), c.product);
        EXPECT_EQ(CServerLinkVersion(c.link).GetProductVersion(), c.product);
    }
}

TEST(ServerLinkVersion, FeatureThresholds)
{
    struct Case {
        unsigned test;
        uint16_t lastWithout; // the feature needs a link version above this one
    };
    // Each row tests both sides of a border: feature 0 is missing at link version 19 and present
    // at 20.
    Case const cases[] = {{0, 19}, {1, 20}, {2, 20}, {3, 25}, {4, 28},  {5, 32},  {6, 37},
                          {7, 41}, {8, 43}, {9, 47}, {10, 54}, {11, 60}, {12, 66}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.test);
        EXPECT_FALSE(CServerLinkVersion(c.lastWithout).SupportsFeature(c.test));
        EXPECT_TRUE(CServerLinkVersion(c.lastWithout + 1).SupportsFeature(c.test));
    }
    // 13 is the first number past the table. The highest possible link version is used, so the
    // refusal can only come from the unknown feature.
    for (unsigned unknown : {13u, 100u, ~0u})
        EXPECT_FALSE(CServerLinkVersion(65535).SupportsFeature(unknown)) << unknown;
}

TEST(ServerLinkVersion, ActorIdForAlarmAcknowledgement)
{
    CLinkParameters parameters;
    parameters.SetLocalhost();
    parameters.SetLogLevel(ServerLinkLogNone);
    CServerLinkTCP link(nullptr, nullptr, parameters, nullptr);
    std::string actor;
    link.SetLinkVersion(37);
    link.GetActorIDForAckAlarm(actor);
    EXPECT_EQ(actor, "LinuxUser");
    link.SetLinkVersion(38);
    // The string still holds "LinuxUser" from version 37, so the getter has to clear it and not
    // just leave it alone.
    link.GetActorIDForAckAlarm(actor);
    EXPECT_EQ(actor, "");
}

TEST(ServerLink, LinkNumbersAreUniqueAcrossThreads)
{
    CLinkParameters parameters;
    parameters.SetLogLevel(ServerLinkLogNone);
    constexpr int PerThread = 200;
    std::vector<long> numbers[4];
    std::vector<std::thread> threads;
    // Each thread appends to its own list, so the lists need no lock.
    for (auto& list : numbers)
        threads.emplace_back([&list, &parameters] {
            // The link is a temporary that is gone at the end of the statement, so a number must
            // not be used again after its link is destroyed.
            for (int i = 0; i < PerThread; ++i)
                list.push_back(CServerLinkTCP(nullptr, nullptr, parameters, nullptr).GetLinkNumber());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<long> all;
    for (auto const& list : numbers)
        all.insert(list.begin(), list.end());
    // The set drops duplicates, so it reaches 4 * 200 = 800 entries only when no two links shared
    // a number.
    EXPECT_EQ(all.size(), 4u * PerThread);
}

// A stored password that the key cannot decrypt is refused before anything
// is sent.
TEST(ServerLink, PasswordOfAnotherKeyIsNotSent)
{
    PasswordMasterKey key;
    PasswordMasterKey other;
    ASSERT_TRUE(key.GenerateNew());
    ASSERT_TRUE(other.GenerateNew());
    CLinkParameters parameters;
    parameters.SetLogLevel(ServerLinkLogNone);
    ASSERT_TRUE(parameters.SetLogonAuthentication("u", &key, CZVSecureWString("pw")));
    CServerLinkTCP link(nullptr, nullptr, parameters, nullptr);
    EXPECT_FALSE(link.AuthenticateLink(&other));
    EXPECT_FALSE(link.AuthenticateLink(nullptr));
    // The request number still at 0 shows that no request was started, and the error detail must
    // tell the caller why.
    EXPECT_EQ(link.GetRequestNumber(), 0u);
    EXPECT_FALSE(link.GetErrorDetail().m_Message.empty());
}

} // namespace ZV_TEST_FILE_ID
