/*
 * Requests one file of a tag and loads its content, state flags and log. Either constructor ends
 * in a tag name and a file name, which are all that SaveRequest writes.
 */
#include "ServerReqTagFileRead.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "SourceLocation.h"

namespace {

// A location without a "File" value gives an empty file name, not an error.
std::string FileOfLocation(CSourceLocation const& location)
{
    std::string const* file = location.GetQueryValue("File");
    return file != nullptr ? *file : std::string();
}

} // namespace

ServerReqTagFileRead::ServerReqTagFileRead(CSourceLocation const& location)
    : ServerReqTag(0, location.GetModuleName()), m_FileName(FileOfLocation(location))
{
}

ServerReqTagFileRead::ServerReqTagFileRead(uint32_t callerValue, std::string tagName, std::string fileName)
    : ServerReqTag(callerValue, std::move(tagName)), m_FileName(std::move(fileName))
{
}

bool ServerReqTagFileRead::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_TagName << m_FileName;
    return true;
}

bool ServerReqTagFileRead::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    ReadSuccessFlagAndErrorLog(in);
    in >> m_bExists;
    // Reset first, so a link too old to send the flag reads as not linked.
    m_bLinked = false;
    if (linkVersion > LinkedFlagAbove)
        in >> m_bLinked;
    // Versions 54 to 57 use the current content form but still have no linked flag.
    if (linkVersion < CurrentContentVersion)
        m_Content.LoadFileContentLegacyMode(in);
    else
        m_Content.LoadFileContent(in);
    m_FileLog.Clear();
    in >> m_FileLog;
    m_bComplete = true;
    return true;
}
