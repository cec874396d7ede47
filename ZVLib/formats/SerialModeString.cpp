/*
 * Turns mode strings into line settings, prints them back and writes them into a termios
 * structure. ParseString resets the settings and then reads keyword, "=" and value in a loop;
 * ProcessKeywordValuePair picks the Parse* method, which finds the value in an option table and
 * stores the number beside it. The single-value setters enter at that same dispatch with a private
 * parser, without the reset. The stored numbers are shared by the option tables,
 * GetTotalBitsPerCharacter, ApplyToTermios and the name arrays in Print, so a changed code has to
 * be changed in each of them.
 */
#include "SerialModeString.h"

#include "OutputLog.h"
#include "SerialModeStringParser.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "UtilityModule.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace {

// N is deduced from the array, so the count follows when an option is added. The set keeps only
// pointers, so the array and the name must outlive it; the arrays below have static storage.
template <unsigned N>
constexpr CSerialModeString::OptionValueSet MakeSet(char const* name, CSerialModeString::OptionValue const (&values)[N])
{
    return {name, values, N};
}

// The order of the entries is also the order in which the error for an invalid value lists them.
constexpr CSerialModeString::OptionValue g_ByteSizeOptions[] = {
    {"8", "8", 8}, {"7", "7", 7}, {"6", "6", 6}, {"5", "5", 5}};
// The stored number is a code and not a count of bits: "1" is stored as 0, which the rest of the
// code takes as a single stop bit.
constexpr CSerialModeString::OptionValue g_StopBitOptions[] = {{"1", "One", 0}, {"2", "Two", 2}};
// EVEN_P and ODD_P are second spellings of E and O. They store the same codes, so a string read
// with EVEN_P is printed as "E".
constexpr CSerialModeString::OptionValue g_ParityOptions[] = {
    {"N", "None", 0},  {"O", "Odd", 1},        {"E", "Even", 2},     {"M", "Mark", 3},
    {"S", "Space", 4}, {"EVEN_P", "Even", 2}, {"ODD_P", "Odd", 1}};
// The codes are indexes into controlNames in Print, whose order is by code and not by the order
// here.
constexpr CSerialModeString::OptionValue g_RTSControlOptions[] = {
    {"ON", "Always On", 1}, {"OFF", "Always Off", 0}, {"HS", "Handshake", 2}, {"TG", "Toggle", 3}};
constexpr CSerialModeString::OptionValue g_DTRControlOptions[] = {
    {"ON", "Always On", 1}, {"OFF", "Always Off", 0}, {"HS", "Handshake", 2}};
constexpr CSerialModeString::OptionValue g_OnOffOptions[] = {{"OFF", "Off", 0}, {"ON", "On", 1}};
constexpr CSerialModeString::OptionValue g_SuspendOptions[] = {{"OFF", "Ignore", 0}, {"ON", "Suspend TX", 1}};

// Rates with a termios speed constant. Beyond the classic rates up to
// 115200, Linux has constants for the low rates 50 to 1800 and the high
// rates from 230400 up; a rate missing here cannot be set on a port.
struct BaudRateConstant {
    unsigned int m_Rate;
    speed_t m_Constant;
};
// The guarded entries exist only where the system headers define the constant, so the set of
// accepted rates can differ between platforms.
constexpr BaudRateConstant g_BaudRateConstants[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

}  // namespace

// These sets are constant-initialized, so static constructors in other source files can already
// use them.
CSerialModeString::OptionValueSet const g_ByteSizeValues = MakeSet("Data", g_ByteSizeOptions);
CSerialModeString::OptionValueSet const g_StopBitValues = MakeSet("Stop", g_StopBitOptions);
CSerialModeString::OptionValueSet const g_ParityValues = MakeSet("Parity", g_ParityOptions);
CSerialModeString::OptionValueSet const g_RTSControlValues = MakeSet("Rts", g_RTSControlOptions);
CSerialModeString::OptionValueSet const g_DTRControlValues = MakeSet("Dtr", g_DTRControlOptions);
CSerialModeString::OptionValueSet const g_XONControlValues = MakeSet("Xon", g_OnOffOptions);
CSerialModeString::OptionValueSet const g_IDSRControlValues = MakeSet("Idsr", g_OnOffOptions);
CSerialModeString::OptionValueSet const g_OCTSControlValues = MakeSet("Octs", g_SuspendOptions);
CSerialModeString::OptionValueSet const g_ODSRControlValues = MakeSet("Odsr", g_SuspendOptions);

CSerialModeString::CSerialModeString()
{
    SetSerialModeStringToDefaults();
}

void CSerialModeString::SetSerialModeStringToDefaults()
{
    m_nBaudRate = 9600;
    m_nByteSize = 8;
    m_StopBits = 0;
    m_Parity = 0;
    m_RtsControl = 1;
    m_DtrControl = 1;
    m_bXon = false;
    m_bIdsr = false;
    m_bOcts = false;
    m_bOdsr = false;
}

void CSerialModeString::SetSerialModeStringForSendingBreak(CSerialModeString const& mode, int divisor)
{
    // Read before the reset, because mode may be this very object and would then already hold
    // 9600.
    uint32_t const rate = mode.m_nBaudRate;
    unsigned int const d = static_cast<unsigned int>(divisor);
    SetSerialModeStringToDefaults();
    // A rate of 9600 with divisor 4 gives 2400. A negative divisor becomes a huge unsigned number,
    // so the usual rates come out as 0. A quotient such as 9600 / 7 = 1371 has no speed constant,
    // and ApplyToTermios then returns false.
    m_nBaudRate = d == 0 ? 0 : rate / d;
}

int CSerialModeString::GetTotalBitsPerCharacter() const
{
    // The start bit and the first stop bit are fixed. Five data bits with two stop bits and parity
    // make 1 + 5 + 1 + 1 + 1 = 9.
    int bits = 1 + m_nByteSize + 1;
    if (m_StopBits != 0)
        ++bits;
    // Mark and space parity send a bit as well, so any code but 0 counts.
    if (m_Parity != 0)
        ++bits;
    return bits;
}

// Only an exact match counts; no nearest rate is chosen. GetUnixBaudRatConstant relies on the
// constant staying untouched on failure.
bool CSerialModeString::LookupUnixBaudRate(unsigned int rate, speed_t& constant)
{
    for (BaudRateConstant const& entry : g_BaudRateConstants) {
        if (entry.m_Rate == rate) {
            constant = entry.m_Constant;
            return true;
        }
    }
    return false;
}

bool CSerialModeString::IsBaudRateSupported() const
{
    speed_t constant;
    return LookupUnixBaudRate(m_nBaudRate, constant);
}

speed_t CSerialModeString::GetUnixBaudRatConstant() const
{
    // Set beforehand as the fallback; the lookup overwrites it only when the rate is found.
    speed_t constant = B19200;
    LookupUnixBaudRate(m_nBaudRate, constant);
    return constant;
}

// Changes only the structure; handing it to a port is up to the caller. Apart from c_oflag, the
// flag words are modified bit by bit, so t must hold valid settings on entry, such as those read
// from the port with tcgetattr.
bool CSerialModeString::ApplyToTermios(termios* t) const
{
    speed_t speed;
    bool ok = LookupUnixBaudRate(m_nBaudRate, speed);
    if (ok) {
        // Both fail only for a value that is not a speed constant.
        ok = cfsetospeed(t, speed) == 0;
        // The call stands before "&& ok" so that the input speed is set even if the output speed
        // failed.
        ok = cfsetispeed(t, speed) == 0 && ok;
    }

    // Input bytes must arrive unchanged: ICRNL, for instance, would turn a carriage return into a
    // newline, and IXON would swallow the XON and XOFF characters.
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                         IXANY | IXOFF);
    t->c_oflag = 0;

    // CREAD enables the receiver; CLOCAL makes the port ignore the modem status lines, so a
    // missing carrier does not block it.
    t->c_cflag |= CREAD | CLOCAL;
    // CSIZE is a mask of several bits and has to be cleared first. On Linux, adding CS7 to an old
    // CS8 would leave CS8.
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (m_nByteSize) {
    case 5: t->c_cflag |= CS5; break;
    case 6: t->c_cflag |= CS6; break;
    case 7: t->c_cflag |= CS7; break;
    default: t->c_cflag |= CS8; break;
    }
    if (m_StopBits == 2)
        t->c_cflag |= CSTOPB;
    else
        t->c_cflag &= ~static_cast<tcflag_t>(CSTOPB);

    // CMSPAR turns the parity bit into a constant one, with PARODD selecting mark and its absence
    // space. Each case sets or clears all three flags, since t may carry others from earlier; a
    // code outside 0 to 4 leaves them as they were.
    switch (m_Parity) {
    case 0: t->c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR); break;
    case 1:
        t->c_cflag |= PARENB | PARODD;
        t->c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
        break;
    case 2:
        t->c_cflag |= PARENB;
        t->c_cflag &= ~static_cast<tcflag_t>(PARODD | CMSPAR);
        break;
    case 3: t->c_cflag |= CMSPAR | PARENB | PARODD; break;
    case 4:
        t->c_cflag |= CMSPAR | PARENB;
        t->c_cflag &= ~static_cast<tcflag_t>(PARODD);
        break;
    default: break;
    }

    if (m_bOcts)
        t->c_cflag |= CRTSCTS;
    else
        t->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);

    // Without ICANON, bytes are delivered without waiting for the end of a line; without ISIG, a
    // received byte such as 3 raises no signal.
    t->c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    // A blocking read waits for at least one byte and has no timeout.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    return ok;
}

// A bad value does not stop the loop, so one pass can report several: with "Baud=5 Data=7" the
// rate stays 9600, the data bits become 7 and the result is false. A bad keyword or a missing "="
// does stop it. Settings read before a failure stay in the object, and a repeated keyword
// overwrites the earlier value.
bool CSerialModeString::ParseString(CSerialModeStringParser& parser)
{
    SetSerialModeStringToDefaults();
    CParseToken token;
    parser.GetSerialModeToken(token);
    for (;;) {
        int const keyword = token.Type();
        // Relies on the token numbering: every keyword type must be SerialModeTokenBaud or above,
        // and the end of input and other tokens below it.
        if (keyword < SerialModeTokenBaud) {
            // The Parse* methods return nothing, so the parser's error count is the only trace of
            // a rejected value.
            if (keyword == ParseTokenEOF)
                return parser.GetErrorCount() == 0;
            parser.LogTokenError(token, g_LibModule, ZVLIB_MSG_INVALID_SERIAL_MODE, token.Text().c_str());
            return false;
        }
        CParseToken value;
        if (!ParseAttributeValue(parser, value))
            return false;
        ProcessKeywordValuePair(parser, keyword, value);
        parser.GetSerialModeToken(token);
    }
}

bool CSerialModeString::ParseAttributeValue(CSerialModeStringParser& parser, CParseToken& value)
{
    CParseToken equals;
    if (parser.GetSerialModeToken(equals) != '=') {
        parser.LogUnexpectedTokenError(equals, "=");
        return false;
    }
    // Any token but the end of input passes here; whether it suits the keyword is checked by the
    // Parse* method.
    return parser.GetSerialModeToken(value) != ParseTokenEOF;
}

void CSerialModeString::ProcessKeywordValuePair(CSerialModeStringParser& parser, int keywordType,
                                                CParseToken const& value)
{
    switch (keywordType) {
    case SerialModeTokenBaud: ParseBaud(parser, value); break;
    case SerialModeTokenData: ParseData(parser, value); break;
    case SerialModeTokenParity: ParseParity(parser, value); break;
    case SerialModeTokenStop: ParseStop(parser, value); break;
    case SerialModeTokenRts: ParseRts(parser, value); break;
    case SerialModeTokenDtr: ParseDtr(parser, value); break;
    case SerialModeTokenXon: ParseXon(parser, value); break;
    case SerialModeTokenOcts: ParseOcts(parser, value); break;
    case SerialModeTokenOdsr: ParseOdsr(parser, value); break;
    case SerialModeTokenIdsr: ParseIdsr(parser, value); break;
    default: break;
    }
}

// On failure value is not written, so callers may read it only after a true result.
bool CSerialModeString::LookupAttributeValue(CSerialModeStringParser& parser, CParseToken const& token,
                                             OptionValueSet const* set, unsigned int& value)
{
    for (unsigned int i = 0; i < set->m_Count; ++i) {
        if (token.EqualIdentifier(set->m_pValues[i].m_pKeyword)) {
            value = set->m_pValues[i].m_Value;
            return true;
        }
    }
    // Built only on failure; for the data bits the text is "8, 7, 6, 5".
    std::string allowed;
    for (unsigned int i = 0; i < set->m_Count; ++i) {
        if (i != 0)
            allowed += ", ";
        allowed += set->m_pValues[i].m_pKeyword;
    }
    parser.LogTokenError(token, g_LibModule, ZVLIB_MSG_INVALID_VALUE_ALLOWED, set->m_pName, token.Text().c_str(),
                         allowed.c_str());
    return false;
}

void CSerialModeString::ParseBaud(CSerialModeStringParser& parser, CParseToken const& value)
{
    char const* text = value.Text().c_str();
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good rate.
    errno = 0;
    unsigned long const rate = std::strtoul(text, &end, 10);
    // A rate that does not fit the field, or that no port can be set to, is
    // refused here rather than silently replaced when the port is set up.
    speed_t constant;
    // Zero also covers text without digits, and the check at end catches trailing characters as in
    // "9600x". The range check must come before the cast, which would turn 4294976896 into 9600.
    // Where unsigned long has 32 bits, only ERANGE reveals an overflow.
    if (rate == 0 || *end != '\0' || errno == ERANGE || rate > UINT32_MAX ||
        !LookupUnixBaudRate(static_cast<unsigned int>(rate), constant)) {
        parser.LogTokenError(value, g_LibModule, ZVLIB_MSG_INVALID_BAUD_RATE, text);
        return;
    }
    m_nBaudRate = static_cast<uint32_t>(rate);
}

void CSerialModeString::ParseIntOption(CSerialModeStringParser& parser, CParseToken const& value,
                                       OptionValueSet const* set, int& field)
{
    unsigned int v;
    if (LookupAttributeValue(parser, value, set, v))
        field = static_cast<int>(v);
}

void CSerialModeString::ParseBoolOption(CSerialModeStringParser& parser, CParseToken const& value,
                                        OptionValueSet const* set, bool& field)
{
    unsigned int v;
    if (LookupAttributeValue(parser, value, set, v))
        field = v != 0;
}

// Does its own lookup because the field is a uint8_t, which cannot bind to the int reference of
// ParseIntOption.
void CSerialModeString::ParseData(CSerialModeStringParser& parser, CParseToken const& value)
{
    unsigned int v;
    if (LookupAttributeValue(parser, value, &g_ByteSizeValues, v))
        m_nByteSize = static_cast<uint8_t>(v);
}

void CSerialModeString::ParseStop(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseIntOption(parser, value, &g_StopBitValues, m_StopBits);
}

void CSerialModeString::ParseParity(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseIntOption(parser, value, &g_ParityValues, m_Parity);
}

void CSerialModeString::ParseRts(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseIntOption(parser, value, &g_RTSControlValues, m_RtsControl);
}

void CSerialModeString::ParseDtr(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseIntOption(parser, value, &g_DTRControlValues, m_DtrControl);
}

void CSerialModeString::ParseXon(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseBoolOption(parser, value, &g_XONControlValues, m_bXon);
}

void CSerialModeString::ParseIdsr(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseBoolOption(parser, value, &g_IDSRControlValues, m_bIdsr);
}

void CSerialModeString::ParseOcts(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseBoolOption(parser, value, &g_OCTSControlValues, m_bOcts);
}

void CSerialModeString::ParseOdsr(CSerialModeStringParser& parser, CParseToken const& value)
{
    ParseBoolOption(parser, value, &g_ODSRControlValues, m_bOdsr);
}

// Changes at most the one setting and keeps the others, unlike ParseString. As errors go to the
// null log and nothing is returned, a caller can notice a rejected value only by looking at the
// setting afterwards. The input and the log are declared before the parser that points to them, so
// they are destroyed after it.
void CSerialModeString::ParseSingleValue(std::string const& text, char const* inputName, int keywordType)
{
    TextInputZVString input(text, inputName);
    COutputLogNull discard;
    CSerialModeStringParser parser(&input, &discard);
    CParseToken value;
    parser.GetSerialModeToken(value);
    ProcessKeywordValuePair(parser, keywordType, value);
}

void CSerialModeString::SetBaudRate(std::string const& text)
{
    ParseSingleValue(text, "BaudRate", SerialModeTokenBaud);
}

void CSerialModeString::SetDataBits(std::string const& text)
{
    ParseSingleValue(text, "DataBits", SerialModeTokenData);
}

void CSerialModeString::SetParity(std::string const& text)
{
    ParseSingleValue(text, "Parity", SerialModeTokenParity);
}

void CSerialModeString::SetStopBits(std::string const& text)
{
    ParseSingleValue(text, "StopBits", SerialModeTokenStop);
}

void CSerialModeString::Print(CTextOutput& out, bool showDefaults) const
{
    // Both arrays are indexed by the stored codes: parity 2 gives "E", control 3 gives "Tg".
    static char const* const parityNames[] = {"N", "O", "E", "M", "S"};
    static char const* const controlNames[] = {"Off", "On", "Hs", "Tg"};

    out.Print("Baud=%u", static_cast<unsigned int>(m_nBaudRate));
    // The settings are public and may hold any number, so the range is checked before indexing; a
    // code outside it leaves the keyword out.
    if (m_Parity >= 0 && m_Parity <= 4)
        out.Print(" Parity=%s", parityNames[m_Parity]);
    out.Print(" Data=%d", static_cast<int>(m_nByteSize));
    if (m_StopBits == 0)
        out.Print(" Stop=1");
    else if (m_StopBits == 2)
        out.Print(" Stop=2");
    // On is the default of both controls; toggle exists only for RTS.
    if (m_DtrControl == 0 || m_DtrControl == 2 || (m_DtrControl == 1 && showDefaults))
        out.Print(" Dtr=%s", controlNames[m_DtrControl]);
    if ((m_RtsControl == 0 || m_RtsControl == 2 || m_RtsControl == 3) || (m_RtsControl == 1 && showDefaults))
        out.Print(" Rts=%s", controlNames[m_RtsControl]);
    struct {
        char const* m_pName;
        bool m_bSet;
    } const options[] = {{"Xon", m_bXon}, {"Idsr", m_bIdsr}, {"Octs", m_bOcts}, {"Odsr", m_bOdsr}};
    // An option that is off can be left out because ParseString starts from defaults in which all
    // four are off.
    for (auto const& option : options) {
        if (option.m_bSet)
            out.Print(" %s=On", option.m_pName);
        else if (showDefaults)
            out.Print(" %s=Off", option.m_pName);
    }
}
