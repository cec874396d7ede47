/*
 * Asks for the menu sections of a tag and keeps them for the caller. One menu object serves both
 * directions: it holds the options before sending and receives the sections from the reply.
 */
#include "ServerReqTagGetMenu.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

ServerReqTagGetMenu::ServerReqTagGetMenu(std::string tagName, uint8_t flag, uint8_t options)
    : ServerReqTag(0, std::move(tagName)), m_Flag(flag)
{
    m_Menu.SetOptions(options);
}

bool ServerReqTagGetMenu::SaveRequest(uint16_t linkVersion, CBinaryOutput& out)
{
    out << m_TagName;
    if (linkVersion > FlagAbove)
        out << m_Flag;
    m_Menu.SaveTagMenuRequest(linkVersion, out);
    return true;
}

bool ServerReqTagGetMenu::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    ReadSuccessFlagAndErrorLog(in);
    // If the menu can't be loaded, the request stays incomplete, though success flag and messages
    // are already set.
    if (!m_Menu.LoadTagMenuReply(linkVersion, in))
        return false;
    m_bComplete = true;
    return true;
}
