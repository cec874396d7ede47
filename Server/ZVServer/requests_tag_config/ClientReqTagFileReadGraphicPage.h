#pragma once

// Tag File Read Graphic Page (type 64): a graphic page with the set of files
// it needs in the client's image formats. Request: tag name (empty: the
// default page), image-type count (u32, at most 5), one byte per image type
// in the client's order of preference, include-page flag. Reply: success
// block; when successful, for the include-page flag the page-exists flag,
// above link version 57 the linked-to-template flag and the page's content
// (legacy form below 54), then the file set.
#include <cstdint>
#include <vector>

#include "ClientReqTag.h"
#include "TagFileContent.h"
#include "TagFileSet.h"

class SERVER_API ClientReqTagFileReadGraphicPage : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagFileReadGraphicPage;
    // The most image types a client may list.
    static constexpr uint32_t MaxImageTypes = 5;

    explicit ClientReqTagFileReadGraphicPage(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<uint8_t> m_ImageTypes;
    bool m_bIncludePage = false;
    bool m_bPageExists = false;
    bool m_bLinkedToTemplate = false;
    TagFileContent m_Page;
    CTagFileSet m_FileSet;
};
