/*
 * Names a CPU from its two id bytes. The constructor joins them into a key and searches the
 * constant table once; the name is later read from the row found, or made from the raw ids. Rows
 * have static storage, so copies of an identity can share the pointer.
 */
#include "GEFanucModelIdentity.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Sorted by key.
constexpr GEFanucModelIdentity::Model g_Models[] = {
    {0x0C1F, "Series 90-70 Model 731 CPU"}, {0x0C20, "Series 90-70 Model 732 CPU"},
    {0x0C47, "Series 90-70 Model 771 CPU"}, {0x0C48, "Series 90-70 Model 772 CPU"},
    {0x0C50, "Series 90-70 Model 780 CPU"}, {0x0C51, "Series 90-70 Model 781 CPU"},
    {0x0C52, "Series 90-70 Model 782 CPU"}, {0x0C58, "Series 90-70 Model 788 CPU"},
    {0x0C59, "Series 90-70 Model 789 CPU"}, {0x0C5C, "Series 90-70 Model 714 CPU"},
    {0x0C5E, "Series 90-70 Model 924 CPU"}, {0x1005, "Series 90 Micro"},
    {0x101E, "Series 90-70 Model 731 CPU"}, {0x101F, "Series 90-30 Model 211 CPU"},
    {0x1020, "Series 90-30 Model 332 CPU"}, {0x1021, "Series 90-30 Model 313 CPU"},
    {0x1022, "Series 90-30 Model 323 CPU"}, {0x1023, "Series 90-30 Model 331 CPU"},
    {0x1024, "Series 90-30 Model 341 CPU"},
};

// A row out of order stops the build, since the binary search could miss it. Equal keys would
// pass, and the search would return the first.
static_assert(std::is_sorted(std::begin(g_Models), std::end(g_Models),
                             [](auto const& a, auto const& b) { return a.m_Key < b.m_Key; }));

} // namespace

// The major id is the high byte: 0x10 and 0x24 give 0x1024, Model 341. The largest key, 65535,
// still fits 16 bits.
GEFanucModelIdentity::GEFanucModelIdentity(uint8_t major, uint8_t minor)
    : m_Major(major), m_Minor(minor), m_pModel(FindModel(static_cast<uint16_t>(major * 256 + minor)))
{
}

GEFanucModelIdentity::Model const* GEFanucModelIdentity::FindModel(uint16_t key)
{
    // This finds the first row not below the key, which may be a different one: 0x1006 lands on
    // 0x101E and gives null. The end is checked before the row is read.
    auto const found = std::lower_bound(std::begin(g_Models), std::end(g_Models), key,
                                        [](Model const& row, uint16_t k) { return row.m_Key < k; });
    return found != std::end(g_Models) && found->m_Key == key ? found : nullptr;
}

std::string GEFanucModelIdentity::GetModelName() const
{
    if (m_pModel != nullptr)
        return m_pModel->m_pName;
    char text[32];
    std::snprintf(text, sizeof text, "Unknown %02Xh %02Xh", m_Major, m_Minor);
    return text;
}
