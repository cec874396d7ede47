#pragma once

// A small Logix controller as replies to the symbol listing: the symbols,
// the template attributes and the template members, encoded as a
// controller sends them. Shared by the listing tests, the device tests, the
// fuzz seeds and the benchmark.
//
//   Count  DINT                 Speeds REAL[10]      Cube DINT[2,3,4]
//   Tank   Tank                 Tanks  Tank[2]       Name STRING
//   Msg    SHORT_STRING (80 characters)
//   Tank (0x100, 116 bytes): Level REAL @0, host SINT @4, Alarm BOOL bit 3
//     @4, Data DINT[3] @8, Valve Valve @20, Label STRING @28
//   Valve (0x101, 4 bytes): host SINT @0, Open BOOL bit 0 @0, Pos INT @2
//   STRING (0x200, 88 bytes): LEN DINT @0, DATA SINT[82] @4
// plus symbols the listing leaves out: "__hidden", "Program:Main", a system
// symbol (bit 12) and a structure with template id 0xF00.
#include "AllenBradleyLogixTagMetadata.h"
#include "AllenBradleyTransLogixListTags.h"
#include "AllenBradleyTransactionRunner.h"
#include "FakeChannel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ab_logix_model {

using ab_test::Bytes;

inline void PutLE(Bytes& bytes, uint64_t value, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline Bytes SymbolEntry(uint32_t id, std::string const& name, uint16_t type, uint16_t elementSize = 0,
                         uint32_t d0 = 0, uint32_t d1 = 0, uint32_t d2 = 0)
{
    Bytes bytes;
    PutLE(bytes, id, 4);
    PutLE(bytes, name.size(), 2);
    bytes.insert(bytes.end(), name.begin(), name.end());
    PutLE(bytes, type, 2);
    PutLE(bytes, elementSize, 2);
    PutLE(bytes, d0, 4);
    PutLE(bytes, d1, 4);
    PutLE(bytes, d2, 4);
    return bytes;
}

inline Bytes Join(std::vector<Bytes> const& parts)
{
    Bytes bytes;
    for (Bytes const& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// The template attribute reply: count 4, then attributes 1, 2, 4, 5.
inline Bytes TemplateAttributes(uint16_t handle, uint16_t members, uint32_t definitionWords, uint32_t size)
{
    Bytes bytes;
    PutLE(bytes, 4, 2);
    for (auto [id, value, width] : {std::tuple<int, uint32_t, int>{1, handle, 2}, {2, members, 2},
                                    {4, definitionWords, 4}, {5, size, 4}}) {
        PutLE(bytes, id, 2);
        PutLE(bytes, 0, 2);
        PutLE(bytes, value, width);
    }
    return bytes;
}

struct Member {
    uint16_t m_Info;
    uint16_t m_Type;
    uint32_t m_Offset;
    std::string m_Name;
};

// The member definitions: the entries, then the template name and the
// member names, each zero-terminated.
inline Bytes TemplateMembers(std::string const& name, std::vector<Member> const& members)
{
    Bytes bytes;
    for (Member const& member : members) {
        PutLE(bytes, member.m_Info, 2);
        PutLE(bytes, member.m_Type, 2);
        PutLE(bytes, member.m_Offset, 4);
    }
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    for (Member const& member : members) {
        bytes.insert(bytes.end(), member.m_Name.begin(), member.m_Name.end());
        bytes.push_back(0);
    }
    return bytes;
}

// The definition size in words a controller gives for member data.
inline uint32_t DefinitionWords(Bytes const& members)
{
    return static_cast<uint32_t>((members.size() + 20 + 3) / 4);
}

struct Template {
    uint16_t m_Id;
    uint16_t m_Handle;
    uint32_t m_Size;
    Bytes m_Members;
    uint16_t m_MemberCount;
};

inline std::vector<Template> Templates()
{
    return {
        {0x100, 0x1F01, 116,
         TemplateMembers("Tank;n9", {{0, 0xCA, 0, "Level"},
                                     {0, 0xC2, 4, "ZZZZZZZZZZTank4"},
                                     {3, 0xC1, 4, "Alarm"},
                                     {3, 0x20C4, 8, "Data"},
                                     {0, 0x8101, 20, "Valve"},
                                     {0, 0x8200, 28, "Label"}}),
         6},
        {0x101, 0x1F02, 4,
         TemplateMembers("Valve", {{0, 0xC2, 0, "ZZZZZZZZZZValve0"}, {0, 0xC1, 0, "Open"}, {0, 0xC3, 2, "Pos"}}), 3},
        {0x200, 0x0FCE, 88, TemplateMembers("STRING", {{0, 0xC4, 0, "LEN"}, {82, 0x20C2, 4, "DATA"}}), 2},
    };
}

// The symbol list in three parts (the first two with status 0x06).
inline std::vector<Bytes> SymbolParts()
{
    return {
        Join({SymbolEntry(0x11, "Count", 0xC4), SymbolEntry(0x12, "__hidden", 0xC4),
              SymbolEntry(0x13, "Speeds", 0x20CA, 4, 10)}),
        Join({SymbolEntry(0x20, "Tank", 0x8100, 116), SymbolEntry(0x21, "Program:Main", 0x1068),
              SymbolEntry(0x22, "Tanks", 0xA100, 116, 2), SymbolEntry(0x23, "System", 0x10C4)}),
        Join({SymbolEntry(0x30, "Cube", 0x60C4, 4, 2, 3, 4), SymbolEntry(0x31, "Name", 0x8200, 88),
              SymbolEntry(0x32, "Odd", 0x8F00, 4), SymbolEntry(0x33, "Msg", 0xDA, 1, 80)}),
    };
}

// Every reply of the listing, in order: the symbol parts, then per template
// (read in id order) its attributes and its members.
inline std::vector<ab_test::Reply> ListingReplies()
{
    std::vector<ab_test::Reply> replies;
    std::vector<Bytes> const parts = SymbolParts();
    for (size_t i = 0; i < parts.size(); ++i)
        replies.push_back({ab_test::CipReply(0x55, i + 1 < parts.size() ? 0x06 : 0x00, parts[i]), false});
    for (Template const& t : Templates()) {
        replies.push_back({ab_test::CipReply(0x03, 0, TemplateAttributes(t.m_Handle, t.m_MemberCount,
                                                                          DefinitionWords(t.m_Members), t.m_Size)),
                           false});
        replies.push_back({ab_test::CipReply(0x4C, 0, t.m_Members), false});
    }
    return replies;
}

// Runs a listing over the replies; the metadata when it succeeded. The
// error text and the CIP requests sent go to error and sent when given.
inline std::unique_ptr<AllenBradleyLogixTagMetadata> RunListing(std::vector<ab_test::Reply> const& replies,
                                                                std::string* error = nullptr,
                                                                std::vector<std::string>* sent = nullptr)
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    AllenBradleyTransLogixListTags listing(host, {1, 1}, ab_test::LogixParameters(), tns, nullptr);
    ab_test::TransactionRun const run = ab_test::RunTransaction(listing, replies);
    if (sent != nullptr)
        for (std::string const& request : run.m_Sent)
            sent->push_back(ab_test::CipOf(request));
    if (error != nullptr)
        *error = listing.GetErrorText();
    if (!run.m_bFinished || !listing.IsSuccess())
        return nullptr;
    return listing.GetAndClearLogixTagMetadata();
}

// The metadata of the controller above.
inline std::unique_ptr<AllenBradleyLogixTagMetadata> ListController()
{
    return RunListing(ListingReplies());
}

} // namespace ab_logix_model
