#pragma once

// Invocations of commands on named tags, in the order they were added: the
// body of the multi-command request and reply, and what the tag database
// builds when an SQL UPDATE of its tag table writes values ("WriteValue" per
// changed tag). The side that runs the list fills each result in turn.
#include "CommonModelExport.h"
#include "Value.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagCommandList {
public:
    static constexpr unsigned MaxArguments = 4;
    // Code-point limits of the request reader.
    static constexpr unsigned MaxTagNameLength = 254;
    static constexpr unsigned MaxCommandNameLength = 32;
    // Result of a command that has not run.
    static constexpr uint8_t ResultNotRun = 2;

    struct COMMON_MODEL_API TagCommand {
        uint32_t m_CallerWord = 0; // for the executing side; never sent
        std::string m_TagName;
        std::string m_CommandName;
        uint8_t m_ArgumentCount = 0;
        CValue m_Arguments[MaxArguments];
        uint8_t m_Result = ResultNotRun;
        std::string m_Message;

        // "<tag>.<command>( <literal>, ... )".
        void GetAsText(CTextOutput& out) const;
    };

    CTagCommandList() = default;

    // Appends a command with one argument, a copy of *value.
    void AddTagCommand(std::string const& tagName, char const* commandName, CValue const* value);
    void Clear() { m_Commands.clear(); }
    unsigned GetCount() const { return static_cast<unsigned>(m_Commands.size()); }
    TagCommand& GetTagCommand(unsigned index) { return m_Commands[index]; }
    TagCommand const& GetTagCommand(unsigned index) const { return m_Commands[index]; }

    // u32 count; per command tag name, command name, u8 argument count and the
    // values.
    void SaveTagCommandListRequest(unsigned short version, CBinaryOutput& out) const;
    // Appends the commands read. Throws std::length_error for a tag name
    // above 254 or a command name above 32 code points and for more than four
    // arguments ("too many arguments"); false as soon as a value cannot be
    // decoded (the list keeps what was read, the last command partly filled).
    bool LoadTagCommandListRequest(unsigned short version, CBinaryInput& in);
    // Per command, in order and without a count: u8 result and the message.
    void SaveTagCommandListReply(CBinaryOutput& out) const;
    // Fills result and message of each command the list holds, in order.
    void LoadTagCommandListReply(CBinaryInput& in);

private:
    std::vector<TagCommand> m_Commands;
};
