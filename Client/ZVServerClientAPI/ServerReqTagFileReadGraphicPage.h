#pragma once

// Tag File Read Graphic Page (type 64): a graphic page (an empty tag name asks
// for the default page) and the files of up to five image types it needs.
#include <vector>

#include "ServerReqTag.h"
#include "TagFileContent.h"
#include "TagFileSet.h"

class CSourceLocation;

class CLIENT_API ServerReqTagFileReadGraphicPage : public ServerReqTag {
public:
    static constexpr uint16_t Type = 64;
    static constexpr unsigned MaxImageTypes = 5;

    // More than MaxImageTypes image types make the request fail to save.
    ServerReqTagFileReadGraphicPage(std::string tagName, unsigned imageTypeCount, uint8_t const* imageTypes,
                                    bool includePage);
    ServerReqTagFileReadGraphicPage(CSourceLocation const& location, unsigned imageTypeCount,
                                    uint8_t const* imageTypes, bool includePage);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Tag File Read Graphic Page"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    bool GetPageExists() const { return m_bExists; }
    bool GetLinkedToTemplate() const { return m_bLinked; }
    TagFileContent const& GetPage() const { return m_Page; }
    CTagFileSet const& GetFileSet() const { return m_FileSet; }

private:
    std::vector<uint8_t> m_ImageTypes;
    bool m_bIncludePage;
    bool m_bExists = false;
    bool m_bLinked = false;
    TagFileContent m_Page;
    CTagFileSet m_FileSet;
};
