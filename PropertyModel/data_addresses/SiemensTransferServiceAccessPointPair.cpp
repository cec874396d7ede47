#include "SiemensTransferServiceAccessPointPair.h"

#include "AddressNumberText.h"

using addressnumbertext::SkipBlanks;

bool SiemensTransferServiceAccessPointPair::ParseTsapPair(std::string const& text)
{
    // The readers stop at a NUL, which would hide whatever follows it.
    if (text.find('\0') != std::string::npos)
        return false;
    char const* p = text.c_str();
    if (!m_Source.ParseTsapValues(p))
        return false;
    p = SkipBlanks(p);
    if (p[0] != '-' || p[1] != '>')
        return false;
    p = SkipBlanks(p + 2);
    return m_Destination.ParseTsap(p);
}
