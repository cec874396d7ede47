/*
 * Collects a controller's symbols and structure templates into one metadata object through a chain
 * of requests. m_Stage decides both which request BuildUCMMRequest writes and how
 * ProcessUCMMReplyData reads the reply, so the two must change together. After the symbols, the
 * template and member stages alternate for each pending template. Finish then resolves the types,
 * and only after that should the caller take the metadata.
 */
#include "AllenBradleyTransLogixListTags.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <cstring>

namespace {

constexpr uint8_t ABListServiceSymbols = 0x55;
constexpr uint8_t ABListServiceAttributes = 0x03;
constexpr uint8_t ABListServiceReadTemplate = 0x4C;
constexpr uint8_t ABListClassSymbol = 0x6B;
constexpr uint8_t ABListClassTemplate = 0x6C;
constexpr unsigned int ABListSymbolEntryMinimum = 8;
// The count takes 2 bytes, the four ids and statuses 4 * 4 = 16, and the values 2 + 2 + 4 + 4 =
// 12, together 30.
constexpr unsigned int ABListTemplateReplySize = 30;
constexpr unsigned int ABListTemplateAttributes = 4;
// The definition size counts 32-bit words; the member data is 20 bytes
// shorter than it says.
constexpr uint32_t ABListTemplateOverhead = 20;
// An entry is 2 bytes of info, 2 of type and 4 of offset.
constexpr unsigned int ABListMemberEntrySize = 8;

enum ABListStage : int { ABListSymbols = 0, ABListTemplate = 1, ABListMembers = 2, ABListDone = 3 };

// Writes the service and the path to one instance. The path size counts 16-bit words: the class
// segment (0x20, class) and the 16-bit instance segment (0x25, pad byte, instance) make 6 bytes,
// hence 3.
void PutABListPath(IOTxFrameBuffer& frame, uint8_t service, uint8_t classId, uint16_t instance)
{
    frame.PutUint8(service);
    frame.PutUint8(0x03);
    frame.PutUint8(0x20);
    frame.PutUint8(classId);
    frame.PutUint8(0x25);
    frame.PutUint8(0x00);
    frame.PutUint16LE(instance);
}

} // namespace

AllenBradleyTransLogixListTags::AllenBradleyTransLogixListTags(TransactionHost& host, TagIdentification const& tag,
                                                               AllenBradleyProtocolParameters const& parameters,
                                                               CAllenBradleyTNS& tns, TaskQueueReq* request)
    : AllenBradleyTransCIP(parameters, tns, host, tag, 1, request),
      m_pMetadata(std::make_unique<AllenBradleyLogixTagMetadata>())
{
    SetTransactionName("Read Symbols");
}

AllenBradleyTransLogixListTags::~AllenBradleyTransLogixListTags() = default;

// The low bits of the type are a template id for a structure and an elementary code otherwise, so
// each kind has its own range: 0x100 is the first id accepted for a structure and the first code
// refused for an elementary type.
bool AllenBradleyTransLogixListTags::ShouldIncludeVariable(std::string const& name, uint16_t type)
{
    using namespace AllenBradleyLogixType;
    if ((type & SystemFlag) != 0)
        return false;
    uint16_t const low = type & TemplateMask;
    if (IsStruct(type)) {
        if (low < 0x100 || low >= 0xF00)
            return false;
    } else if (low == 0 || low >= 0x100) {
        return false;
    }
    if (name.size() > 1 && name.compare(0, 2, "__") == 0)
        return false;
    return name.find(':') == std::string::npos;
}

// Leaves m_pMetadata null. The reply handlers use that pointer unchecked, so call this only once
// the transaction has ended.
std::unique_ptr<AllenBradleyLogixTagMetadata> AllenBradleyTransLogixListTags::GetAndClearLogixTagMetadata()
{
    return std::move(m_pMetadata);
}

void AllenBradleyTransLogixListTags::BuildReadSymbolRequest(IOTxFrameBuffer& frame, uint16_t startInstance)
{
    PutABListPath(frame, ABListServiceSymbols, ABListClassSymbol, startInstance);
    // The attribute count, then the ids. ProcessSymbols reads the values by position, in this
    // order: name, type, element size, dimensions. Changing the list means changing that parser
    // too.
    for (uint16_t value : {4, 1, 2, 7, 8})
        frame.PutUint16LE(value);
}

void AllenBradleyTransLogixListTags::BuildReadTypesRequest(IOTxFrameBuffer& frame, uint16_t templateId)
{
    PutABListPath(frame, ABListServiceAttributes, ABListClassTemplate, templateId);
    // Four attributes: handle, member count, definition size in words and structure size.
    // ProcessTemplateAttributes expects exactly this number of them.
    for (uint16_t value : {4, 1, 2, 4, 5})
        frame.PutUint16LE(value);
}

void AllenBradleyTransLogixListTags::BuildReadTemplateMembersRequest(IOTxFrameBuffer& frame, uint16_t templateId,
                                                                     uint32_t offset, uint16_t count)
{
    PutABListPath(frame, ABListServiceReadTemplate, ABListClassTemplate, templateId);
    frame.PutUint32LE(offset);
    frame.PutUint16LE(count);
}

void AllenBradleyTransLogixListTags::BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    switch (m_Stage) {
    case ABListSymbols:
        BuildReadSymbolRequest(frame, static_cast<uint16_t>(m_StartInstance));
        break;
    case ABListTemplate:
        BuildReadTypesRequest(frame, m_TemplateId);
        break;
    default: {
        // Asks for all that is still to come: with 500 of 1200 bytes received, 700 bytes from
        // offset 500. The count field has 16 bits, so a longer remainder is cut to 0xFFFF and the
        // rest is left to later requests.
        uint32_t const missing = static_cast<uint32_t>(m_MemberBuffer.size()) - m_MemberOffset;
        BuildReadTemplateMembersRequest(frame, m_TemplateId, m_MemberOffset,
                                        static_cast<uint16_t>(missing > 0xFFFF ? 0xFFFF : missing));
        break;
    }
    }
}

// In the handlers below, true ends the transaction, whether it succeeded or failed, and false asks
// for another request, built from the stage and offsets they leave behind.
bool AllenBradleyTransLogixListTags::ProcessUCMMReplyData(IORxFrame const& data, bool partial)
{
    switch (m_Stage) {
    case ABListSymbols:
        return ProcessSymbols(data, partial);
    case ABListTemplate:
        return ProcessTemplateAttributes(data);
    case ABListMembers:
        return ProcessTemplateMembers(data, partial);
    default:
        return true;
    }
}

bool AllenBradleyTransLogixListTags::ProcessSymbols(IORxFrame const& data, bool partial)
{
    bool const verbose = IsDriverLogLevelVerbose(DriverLogFrames);
    unsigned int at = 0;
    unsigned int const length = data.GetLength();
    std::string name;
    while (at < length) {
        if (length - at < ABListSymbolEntryMinimum) {
            FailTransactionBecauseOfReplyFormatError("Reply too short");
            return true;
        }
        // An entry is the instance (4 bytes), the name length (2), the name, the type (2), the
        // element size (2) and three dimensions (12). A symbol with a 5-character name thus takes
        // 6 + 5 + 16 = 27 bytes.
        uint32_t const instance = data.GetUint32LE(at);
        unsigned int const nameLength = data.GetUint16LE(at + 4);
        at += 6;
        // The name's bytes as they are (UTF-8), copied in one go.
        name.resize(nameLength);
        if (nameLength != 0)
            data.GetBytes(at, nameLength, reinterpret_cast<unsigned char*>(name.data()));
        at += nameLength;
        uint16_t type = data.GetUint16LE(at);
        uint16_t elementSize = data.GetUint16LE(at + 2);
        uint32_t dimensions[3] = {data.GetUint32LE(at + 4), data.GetUint32LE(at + 8), data.GetUint32LE(at + 12)};
        at += 16;
        // Moved on before the filter, so that skipped symbols count too; otherwise a reply holding
        // nothing but skipped symbols would be requested again. The field is wider than 16 bits so
        // that 0xFFFF + 1 shows up as out of range below.
        m_StartInstance = instance + 1;
        if (verbose)
            TransactionPrintLog(DriverLogFrames, "Symbol %08X %04X %s", instance, type, name.c_str());
        if (!ShouldIncludeVariable(name, type))
            continue;
        // For this type the element size comes from the first dimension instead of the reply's
        // size field: a dimension of 20 gives 21 bytes.
        if (type == AllenBradleyLogixType::ShortString)
            elementSize = static_cast<uint16_t>(dimensions[0] + 1);
        m_pMetadata->AddSymbol(instance, name, type, elementSize, dimensions);
    }
    if (partial) {
        // The next request names its start instance in 16 bits; a reply
        // that brings nothing new would be asked for again and again.
        if (length == 0 || m_StartInstance > 0xFFFF) {
            FailTransactionBecauseOfReplyFormatError("The symbol list cannot continue from instance %u",
                                                     m_StartInstance);
            return true;
        }
        return false;
    }
    return NextTemplateOrFinish();
}

// Runs after the symbol list and again after each template, so templates that become pending
// through a structure's members are read as well. Id 0 means none is pending.
bool AllenBradleyTransLogixListTags::NextTemplateOrFinish()
{
    m_TemplateId = m_pMetadata->GetNextPendingSymbolTemplate();
    if (m_TemplateId != 0) {
        m_Stage = ABListTemplate;
        return false;
    }
    return Finish();
}

bool AllenBradleyTransLogixListTags::Finish()
{
    // Types can be resolved only when no template is pending. The result is the number of types
    // still missing, and a single one fails the whole listing.
    int const missing = m_pMetadata->ResolveDataTypes();
    if (missing != 0) {
        FailTransactionBecauseOfReplyFormatError("Inconsistent Tag Metadata with %d missing symbol types", missing);
        return true;
    }
    m_Stage = ABListDone;
    if (IsDriverLogLevelVerbose(DriverLogTransactions))
        m_pMetadata->DumpInformation(
            [this](std::string const& line) { TransactionPrintLog(DriverLogTransactions, "%s", line.c_str()); });
    SetCompletionCodeSuccess();
    return true;
}

bool AllenBradleyTransLogixListTags::ProcessTemplateAttributes(IORxFrame const& data)
{
    // The exact length is checked before any field is read, since the loop below steps through the
    // values without further length checks.
    if (data.GetLength() != ABListTemplateReplySize) {
        FailTransactionBecauseOfReplyFormatError("Expected %d bytes in reply, but received %d bytes",
                                                 static_cast<int>(ABListTemplateReplySize),
                                                 static_cast<int>(data.GetLength()));
        return true;
    }
    unsigned short const count = data.GetUint16LE(0);
    if (count != ABListTemplateAttributes) {
        FailTransactionBecauseOfReplyFormatError("Expected %hu attributes in reply, but received %hu attributes",
                                                 static_cast<unsigned short>(ABListTemplateAttributes), count);
        return true;
    }
    uint16_t handle = 0;
    uint16_t members = 0;
    uint32_t definitionWords = 0;
    uint32_t size = 0;
    unsigned int at = 2;
    // Values are matched by id, so their order does not matter. An attribute that does not appear
    // leaves its variable at 0; for the definition size, that is then refused below.
    for (unsigned int i = 0; i < count; ++i) {
        int const id = data.GetUint16LE(at);
        int const status = data.GetUint16LE(at + 2);
        at += 4;
        if (status != 0) {
            FailTransactionBecauseOfReplyFormatError("Read attribute %d error. AttributeStatus %d", id, status);
            return true;
        }
        switch (id) {
        case 1: handle = data.GetUint16LE(at); at += 2; break;
        case 2: members = data.GetUint16LE(at); at += 2; break;
        case 4: definitionWords = data.GetUint32LE(at); at += 4; break;
        case 5: size = data.GetUint32LE(at); at += 4; break;
        default:
            FailTransactionBecauseOfReplyFormatError("Unexpected attribute %d in reply", id);
            return true;
        }
    }
    if (!m_pMetadata->SetSymbolTemplate(m_TemplateId, handle, members, size)) {
        FailTransactionBecauseOfReplyFormatError("Invalid or duplicate StructureHandle %04X", handle);
        return true;
    }
    TransactionPrintLog(DriverLogTransactions, "Type Handle %04X, MemberCount %hu, Size %u, TemplateDefinitionSize %u",
                        handle, members, size, definitionWords);
    // The member data must at least hold something; a size beyond the bound
    // would have us allocate what the controller claims.
    if (definitionWords < 5 || definitionWords > MaxTemplateDefinitionBytes / 4) {
        FailTransactionBecauseOfReplyFormatError("Invalid template definition size %u for template %04X",
                                                 definitionWords, m_TemplateId);
        return true;
    }
    // 30 words give 30 * 4 - 20 = 100 bytes. The limits above must come first: 4 words would make
    // the unsigned subtraction wrap, and the upper limit also keeps the multiplication from
    // overflowing.
    m_MemberBuffer.assign(definitionWords * 4 - ABListTemplateOverhead, 0);
    m_MemberOffset = 0;
    m_MemberCount = members;
    m_Stage = ABListMembers;
    return false;
}

// m_MemberOffset is both the number of bytes gathered so far and the offset of the next request,
// so it may grow only by what was really copied.
bool AllenBradleyTransLogixListTags::ProcessTemplateMembers(IORxFrame const& data, bool partial)
{
    unsigned int const received = data.GetLength();
    size_t const room = m_MemberBuffer.size() - m_MemberOffset;
    // Tested before the copy, which would otherwise write past the end of the buffer.
    if (received > room) {
        FailTransactionBecauseOfReplyFormatError("Template %04X: %u bytes in reply, but only %u bytes expected",
                                                 m_TemplateId, received, static_cast<unsigned int>(room));
        return true;
    }
    if (received != 0)
        data.GetBytes(0, received, m_MemberBuffer.data() + m_MemberOffset);
    m_MemberOffset += received;
    // A full buffer ends the reading even if the reply is marked partial. A final reply may also
    // leave the buffer short; the extraction is then limited to the bytes received.
    if (partial && m_MemberOffset < m_MemberBuffer.size()) {
        // With nothing received the offset stays put, and the same request would be repeated
        // without end.
        if (received == 0) {
            FailTransactionBecauseOfReplyFormatError("Template %04X: an empty partial reply", m_TemplateId);
            return true;
        }
        return false;
    }
    // The extraction has already failed the transaction here, so true just ends it.
    if (!ExtractStructMemberInformation(m_MemberOffset))
        return true;
    // Swapping with an empty vector gives the memory back, which clear() need not do. The
    // extraction reads this buffer, so it has to be finished by now.
    std::vector<uint8_t>().swap(m_MemberBuffer);
    return NextTemplateOrFinish();
}

// The data starts with the fixed-size member entries, followed by zero-terminated strings: the
// template's name, then the member names in entry order. With 3 members the strings start at byte
// 24.
bool AllenBradleyTransLogixListTags::ExtractStructMemberInformation(unsigned int length)
{
    uint8_t const* const buffer = m_MemberBuffer.data();
    size_t const entries = size_t{m_MemberCount} * ABListMemberEntrySize;
    if (entries > length) {
        FailTransactionBecauseOfReplyFormatError("Template %04X: %hu member entries run past the %u bytes received",
                                                 m_TemplateId, m_MemberCount, length);
        return false;
    }
    size_t at = entries;
    // Takes the string at the current position and steps past its terminator. The search stops at
    // the received length, so a string without a terminator is reported as an error instead of
    // being read beyond the data. An empty string is accepted.
    auto nextString = [&](std::string& text) {
        if (at >= length)
            return false;
        void const* end = std::memchr(buffer + at, 0, length - at);
        if (end == nullptr)
            return false;
        size_t const size = static_cast<uint8_t const*>(end) - (buffer + at);
        text.assign(reinterpret_cast<char const*>(buffer + at), size);
        at += size + 1;
        return true;
    };
    std::string name;
    if (!nextString(name)) {
        FailTransactionBecauseOfReplyFormatError("Template %04X: the template name runs past the %u bytes received",
                                                 m_TemplateId, length);
        return false;
    }
    // Only the part before the first semicolon is the name: "Motor;abc" becomes "Motor".
    size_t const semicolon = name.find(';');
    if (semicolon != std::string::npos)
        name.erase(semicolon);
    if (!m_pMetadata->SetSymbolTemplateName(m_TemplateId, name)) {
        FailTransactionBecauseOfReplyFormatError("Invalid symbol type %04X", m_TemplateId);
        return false;
    }
    for (unsigned int i = 0; i < m_MemberCount; ++i) {
        uint8_t const* entry = buffer + size_t{i} * ABListMemberEntrySize;
        // The fields are little-endian: 00 00 C4 00 08 00 00 00 is info 0, type 0x00C4 and offset
        // 8. The offset's bytes are widened to unsigned before shifting, so a high top byte cannot
        // reach a sign bit.
        uint16_t const info = static_cast<uint16_t>(entry[0] | entry[1] << 8);
        uint16_t const type = static_cast<uint16_t>(entry[2] | entry[3] << 8);
        uint32_t const offset = static_cast<uint32_t>(entry[4]) | static_cast<uint32_t>(entry[5]) << 8 |
                                static_cast<uint32_t>(entry[6]) << 16 | static_cast<uint32_t>(entry[7]) << 24;
        if (!nextString(name)) {
            FailTransactionBecauseOfReplyFormatError("Template %04X: the name of member %u runs past the %u bytes received",
                                                     m_TemplateId, i, length);
            return false;
        }
        // Names and entries are paired purely by order, so one name must be taken for each entry,
        // even an empty one.
        if (!m_pMetadata->SetSymbolTemplateMember(m_TemplateId, i, name, info, type, offset)) {
            FailTransactionBecauseOfReplyFormatError("Invalid symbol template member %04X:%d", m_TemplateId,
                                                     static_cast<int>(i));
            return false;
        }
    }
    return true;
}
