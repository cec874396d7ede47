#pragma once

// Tag File Read (type 42): one file of a tag, in its stored envelope, with
// whether it exists, whether the tag's files come from a template, and the
// log kept with the file.
#include "ServerReqTag.h"
#include "TagFileContent.h"

class CSourceLocation;

class CLIENT_API ServerReqTagFileRead : public ServerReqTag {
public:
    static constexpr uint16_t Type = 42;
    // Link versions: the linked flag comes above 57; the content in its
    // current form from 54 on (the legacy form before).
    static constexpr uint16_t LinkedFlagAbove = 57;
    static constexpr uint16_t CurrentContentVersion = 54;

    // The location's tag, and its query value "File" as the file name.
    explicit ServerReqTagFileRead(CSourceLocation const& location);
    ServerReqTagFileRead(uint32_t callerValue, std::string tagName, std::string fileName);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Tag File Read"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    // "<tag>.<file>".
    void GetFileModuleName(std::string& text) const { text = m_TagName + "." + m_FileName; }
    std::string const& GetFileName() const { return m_FileName; }
    bool GetFileExists() const { return m_bExists; }
    bool GetLinkedToTemplate() const { return m_bLinked; }
    TagFileContent const& GetContent() const { return m_Content; }
    COutputLogToRawList const& GetFileLog() const { return m_FileLog; }

private:
    std::string m_FileName;
    bool m_bExists = false;
    bool m_bLinked = false;
    TagFileContent m_Content;
    COutputLogToRawList m_FileLog;
};
