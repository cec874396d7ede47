#pragma once

// A tag's context menu: the request says which sections a client wants, the
// reply carries them (commands, file commands, show entries, configuration
// summary, help links, template tag) and whether the client may configure
// the tag.
#include "CommonModelExport.h"
#include "HelpLinkCollection.h"
#include "TagCommandSet.h"
#include "TagConfigSummary.h"
#include "TagFileCommandList.h"
#include "TagShowMenuList.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagMenuData {
public:
    // Option bits: the sections requested and present.
    static constexpr uint8_t OptionCommands = 1;
    static constexpr uint8_t OptionFileCommands = 2;
    static constexpr uint8_t OptionShowOptions = 4;
    static constexpr uint8_t OptionConfigSummary = 8;
    static constexpr uint8_t OptionHelpLinks = 16;
    static constexpr uint8_t OptionTemplate = 32;

    // Link versions: the request asks for show options from 10 and for the
    // summary from 11; from 25 request and reply carry the options byte;
    // before 48 the request carries only the five lowest option bits.
    static constexpr unsigned short ShowOptionsVersion = 10;
    static constexpr unsigned short ConfigSummaryVersion = 11;
    static constexpr unsigned short OptionsByteVersion = 25;
    static constexpr unsigned short AllOptionsVersion = 48;
    // Characters of GetOptionsText.
    static constexpr unsigned MaxOptionsTextLength = 80;

    CTagMenuData() = default;

    uint8_t GetOptions() const { return m_Options; }
    void SetOptions(uint8_t options) { m_Options = options; }
    bool GetMayConfigure() const { return m_MayConfigure; }
    void SetMayConfigure(bool mayConfigure) { m_MayConfigure = mayConfigure; }
    CTagCommandSet& GetCommands() { return m_Commands; }
    CTagFileCommandList& GetFileCommands() { return m_FileCommands; }
    CTagShowMenuList& GetShowOptions() { return m_ShowOptions; }
    CTagConfigSummary& GetConfigSummary() { return m_ConfigSummary; }
    CHelpLinkCollection& GetHelpLinks() { return m_HelpLinks; }
    std::string const& GetTemplateTag() const { return m_TemplateTag; }
    void SetTemplateTag(std::string const& name) { m_TemplateTag = name; }

    // Clears the flag and every section but the summary; the options stay.
    void Clear();

    void SaveTagMenuRequest(unsigned short version, CBinaryOutput& out) const;
    void LoadTagMenuRequest(unsigned short version, CBinaryInput& in);
    void SaveTagMenuReply(unsigned short version, CBinaryOutput& out) const;
    // Below version 25 the options of the request sent (held here) decide
    // which sections follow; the options become 1 plus the sections read.
    // False when a command argument value cannot be decoded.
    bool LoadTagMenuReply(unsigned short version, CBinaryInput& in);

    // "TagMenuData: Options <n> (<names>)", then the commands, file
    // commands, show options and template tag that the options select.
    void PrintTagMenuData(CTextOutput& out) const;
    // The names of the option bits separated by blanks, at most 80
    // characters.
    static std::string GetOptionsText(unsigned options);

private:
    uint8_t m_Options = 0;
    bool m_MayConfigure = false;
    CTagCommandSet m_Commands;
    CTagFileCommandList m_FileCommands;
    CTagShowMenuList m_ShowOptions;
    CTagConfigSummary m_ConfigSummary;
    CHelpLinkCollection m_HelpLinks;
    std::string m_TemplateTag;
};
