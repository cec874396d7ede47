#pragma once

// Reads a Logix controller's symbol table and the structure templates its
// symbols use, in three stages:
//   0  Get_Instance_Attribute_List of the symbol class (0x6B) from instance
//      0, again from the last instance + 1 while the controller says more
//      follow (general status 0x06);
//   1  the attributes of the next pending template (class 0x6C): structure
//      handle, member count, definition size, structure size;
//   2  the template's member definitions (Read Template, in parts), whose
//      structure members may add templates to read.
// When no template is pending the types are resolved and the transaction
// succeeds; its metadata then passes to the caller. Any reply that does not
// fit fails the listing as a reply-format error.
#include "AllenBradleyLogixTagMetadata.h"
#include "AllenBradleyTransCIP.h"
#include "ChannelTrans.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AllenBradleyTransLogixListTags : public AllenBradleyTransCIP<ChannelTransAssociatedWithTaskQueueReq> {
public:
    // The member-definition buffer of one template is bounded: a template
    // claiming more fails the listing.
    static constexpr uint32_t MaxTemplateDefinitionBytes = 1024 * 1024;

    AllenBradleyTransLogixListTags(TransactionHost& host, TagIdentification const& tag,
                                   AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                                   TaskQueueReq* request);
    ~AllenBradleyTransLogixListTags() override;

    // Whether a listed symbol is kept: no system symbols, no "__" names, no
    // names with ':', and only structure template ids 0x100-0xEFF and
    // elementary codes 1-0xFF.
    static bool ShouldIncludeVariable(std::string const& name, uint16_t type);

    // The finished metadata; the transaction keeps none afterwards.
    std::unique_ptr<AllenBradleyLogixTagMetadata> GetAndClearLogixTagMetadata();
    AllenBradleyLogixTagMetadata const* GetLogixTagMetadata() const { return m_pMetadata.get(); }

    static void BuildReadSymbolRequest(IOTxFrameBuffer& frame, uint16_t startInstance);
    static void BuildReadTypesRequest(IOTxFrameBuffer& frame, uint16_t templateId);
    static void BuildReadTemplateMembersRequest(IOTxFrameBuffer& frame, uint16_t templateId, uint32_t offset,
                                                uint16_t count);

protected:
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) override;

private:
    bool ProcessSymbols(IORxFrame const& data, bool partial);
    bool ProcessTemplateAttributes(IORxFrame const& data);
    bool ProcessTemplateMembers(IORxFrame const& data, bool partial);
    bool ExtractStructMemberInformation(unsigned int length);
    // The next pending template (stage 1), or the end of the listing.
    bool NextTemplateOrFinish();
    bool Finish();

    std::unique_ptr<AllenBradleyLogixTagMetadata> m_pMetadata;
    int m_Stage = 0;
    uint32_t m_StartInstance = 0;
    uint16_t m_TemplateId = 0;
    uint16_t m_MemberCount = 0;
    std::vector<uint8_t> m_MemberBuffer;
    uint32_t m_MemberOffset = 0;
};
