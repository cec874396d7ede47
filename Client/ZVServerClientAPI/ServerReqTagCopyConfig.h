#pragma once

// Tag Copy Config (type 24): a tag and everything below it in the
// configuration text form, with the tag's configuration summary. The text of
// a whole tree runs to megabytes: it is read with the reply's own length as
// its bound, not the stream's general string limit.
#include "ServerReqTag.h"
#include "TagConfigSummary.h"

class CLIENT_API ServerReqTagCopyConfig : public ServerReqTag {
public:
    static constexpr uint16_t Type = 24;
    // Link versions above which the request carries the include-data flag,
    // and from which it carries the configuration version wanted.
    static constexpr uint16_t IncludeDataAbove = 46;
    static constexpr uint16_t VersionFrom = 54;
    // Link version from which the reply carries the summary.
    static constexpr uint16_t SummaryFrom = 11;

    // includeData: each tag's saved run-time data state too; version: the
    // configuration version of the text (the server gives at most its own).
    ServerReqTagCopyConfig(std::string tagName, bool includeData, uint32_t version);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Tag Copy Config"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    std::string const& GetText() const { return m_Text; }
    CTagConfigSummary const& GetSummary() const { return m_Summary; }

private:
    bool m_bIncludeData;
    uint32_t m_Version;
    std::string m_Text;
    CTagConfigSummary m_Summary;
};
