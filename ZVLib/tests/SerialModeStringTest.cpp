/*
 * Checks how serial mode strings such as "Baud=9600 Parity=N" become settings, are printed back
 * and are applied to a termios structure. Most tests go through the Parse helper and then compare
 * the printed mode or the value derived from it. Parsing begins by restoring the defaults, so one
 * object can be parsed into repeatedly. Codes and rates that the parser would refuse are written
 * straight into the fields, to cover what printing and applying do with them.
 */
#include "SerialModeString.h"
#include "SerialModeStringParser.h"
#include "TextInputZVString.h"

#include "OutputLog.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Baud, Parity, Data and Stop are printed either way. With showDefaults false, the control-line
// and flow fields appear only where they differ from their defaults.
std::string PrintMode(CSerialModeString const& mode, bool showDefaults)
{
    CTextOutputString out;
    mode.Print(out, showDefaults);
    return out.GetString();
}

struct ParseResult {
    bool ok;
    std::string log;
};

// The mode belongs to the caller, so a test can spoil it beforehand and look at what a failed
// parse left in it. "Mode" is the source name in messages, and the end column is one past the
// token: in "Baud=0" the 0 is at 6-7.
ParseResult Parse(CSerialModeString& mode, char const* text)
{
    TextInputZVString input(text, "Mode");
    COutputLogToString log;
    CSerialModeStringParser parser(&input, &log);
    bool const ok = mode.ParseString(parser);
    return {ok, log.GetOutputLog()};
}

} // namespace

TEST(SerialModeString, ParseAndPrintBack)
{
    char const* const defaults = "Baud=9600 Parity=N Data=8 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off";
    struct Case {
        char const* mode;
        bool ok;
        char const* printed; // with showDefaults
        char const* log;
    };
    // A false result does not undo the valid values around the error. In "Baud=96x0" the number
    // ends at the x: 96 is refused as a rate, then 'x0' is taken for a keyword and ends the parse.
    // A missing value at the end of the text fails without a message.
    Case const cases[] = {
        {"", true, defaults, ""},
        {"baud=19200 parity=e data=7 stop=2", true,
         "Baud=19200 Parity=E Data=7 Stop=2 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"Parity=EVEN_P", true,
         "Baud=9600 Parity=E Data=8 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"parity=odd_p", true,
         "Baud=9600 Parity=O Data=8 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"Parity=M Data=6", true,
         "Baud=9600 Parity=M Data=6 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"  Rts=TG Dtr=hs\n Xon=on Idsr=ON Octs=On Odsr=on Parity=S Data=5 ", true,
         "Baud=9600 Parity=S Data=5 Stop=1 Dtr=Hs Rts=Tg Xon=On Idsr=On Octs=On Odsr=On", ""},
        {"Rts = HS Dtr = OFF", true,
         "Baud=9600 Parity=N Data=8 Stop=1 Dtr=Off Rts=Hs Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"Rts=OFF Xon=ON Xon=OFF", true,
         "Baud=9600 Parity=N Data=8 Stop=1 Dtr=On Rts=Off Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        // A keyword given twice keeps its last valid value.
        {"Baud=9600 Baud=4800", true,
         "Baud=4800 Parity=N Data=8 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"Data=7 Data=9", false,
         "Baud=9600 Parity=N Data=7 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off",
         "Mode(1,13-14): error 750: Data=9, invalid value. Allowed values are: 8, 7, 6, 5.\n"},
        // Rates that Linux can set beyond 115200 are accepted.
        {"Baud=230400", true,
         "Baud=230400 Parity=N Data=8 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"Baud=4000000", true,
         "Baud=4000000 Parity=N Data=8 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
        {"Baud=0", false, defaults, "Mode(1,6-7): error 752: '0', invalid baud rate.\n"},
        {"Baud=fast", false, defaults, "Mode(1,6-10): error 752: 'fast', invalid baud rate.\n"},
        // A rate the line cannot run at is refused rather than replaced.
        {"Baud=12345", false, defaults, "Mode(1,6-11): error 752: '12345', invalid baud rate.\n"},
        // 2^32 + 9600 must not wrap round to 9600.
        {"Baud=4294976896 Data=7", false,
         "Baud=9600 Parity=N Data=7 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off",
         "Mode(1,6-16): error 752: '4294976896', invalid baud rate.\n"},
        {"Baud=96x0", false, defaults,
         "Mode(1,6-8): error 752: '96', invalid baud rate.\n"
         "Mode(1,8-10): error 751: 'x0', invalid serial port mode parameter.\n"},
        {"Parity=X", false, defaults,
         "Mode(1,8-9): error 750: Parity=X, invalid value. Allowed values are: N, O, E, M, S, EVEN_P, ODD_P.\n"},
        {"Rts=TG Dtr=TG", false,
         "Baud=9600 Parity=N Data=8 Stop=1 Dtr=On Rts=Tg Xon=Off Idsr=Off Octs=Off Odsr=Off",
         "Mode(1,12-14): error 750: Dtr=TG, invalid value. Allowed values are: ON, OFF, HS.\n"},
        {"Octs=yes", false, defaults,
         "Mode(1,6-9): error 750: Octs=yes, invalid value. Allowed values are: OFF, ON.\n"},
        // An invalid value is logged and the parse goes on.
        {"Data=7 Parity=Q Stop=2", false,
         "Baud=9600 Parity=N Data=7 Stop=2 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off",
         "Mode(1,15-16): error 750: Parity=Q, invalid value. Allowed values are: N, O, E, M, S, EVEN_P, ODD_P.\n"},
        // An unknown keyword stops the parse at once.
        {"Speed=9600 Data=7", false, defaults,
         "Mode(1,1-6): error 751: 'Speed', invalid serial port mode parameter.\n"},
        {"Baud=9600, Data=7", false, defaults,
         "Mode(1,10-11): error 751: ',', invalid serial port mode parameter.\n"},
        {"Baud 9600", false, defaults, "Mode(1,6-10): error 101: Found '9600' when expecting '='.\n"},
        {"Data=7 Baud=", false,
         "Baud=9600 Parity=N Data=7 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        CSerialModeString mode;
        // Parsing starts from the defaults whatever was set before.
        mode.m_nByteSize = 5;
        mode.m_bOdsr = true;
        ParseResult const result = Parse(mode, c.mode);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.log, c.log);
        // Printed after failed parses too, since the values that remain are part of what is
        // expected.
        EXPECT_EQ(PrintMode(mode, true), c.printed);
    }
}

TEST(SerialModeString, PrintLeavesOutDefaultsAndUnknownCodes)
{
    CSerialModeString mode;
    EXPECT_EQ(PrintMode(mode, false), "Baud=9600 Parity=N Data=8 Stop=1");

    struct Case {
        char const* mode;
        char const* printed;
    };
    Case const cases[] = {
        {"baud=19200 parity=e data=7 stop=2", "Baud=19200 Parity=E Data=7 Stop=2"},
        {"Dtr=OFF Rts=OFF", "Baud=9600 Parity=N Data=8 Stop=1 Dtr=Off Rts=Off"},
        {"Dtr=HS Rts=TG Odsr=ON Xon=ON", "Baud=9600 Parity=N Data=8 Stop=1 Dtr=Hs Rts=Tg Xon=On Odsr=On"},
        {"Idsr=ON Octs=ON Rts=HS", "Baud=9600 Parity=N Data=8 Stop=1 Rts=Hs Idsr=On Octs=On"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        // The same object is used for each row. This works because a parse drops the values left
        // by the row before.
        ASSERT_TRUE(Parse(mode, c.mode).ok);
        EXPECT_EQ(PrintMode(mode, false), c.printed);
    }

    // Codes outside the known lists print nothing for their field.
    mode.SetSerialModeStringToDefaults();
    mode.m_Parity = 7;
    // The field holds a code and not the number of stop bits. The default code prints as Stop=1,
    // while code 1 has no printed form.
    mode.m_StopBits = 1;
    mode.m_DtrControl = 3;
    mode.m_RtsControl = -1;
    // Parity, Stop, Dtr and Rts are missing altogether, even with showDefaults on. The fields
    // around them are printed as usual.
    EXPECT_EQ(PrintMode(mode, true), "Baud=9600 Data=8 Xon=Off Idsr=Off Octs=Off Odsr=Off");
}

// A character on the line is one start bit, the data bits, a parity bit if parity is on, and the
// stop bits. Data=8 Parity=N Stop=1 gives 1+8+0+1 = 10, and Data=7 Parity=E Stop=2 gives 1+7+1+2 =
// 11.
TEST(SerialModeString, BitsPerCharacterAndSpeedConstants)
{
    struct Case {
        char const* mode;
        int bits;
        bool supported;
        speed_t constant;
    };
    Case const cases[] = {
        {"Baud=9600 Parity=N Data=8 Stop=1", 10, true, B9600},
        {"Baud=19200 Parity=E Data=7 Stop=2", 11, true, B19200},
        {"Baud=75 Parity=O Data=8 Stop=2", 12, true, B75},
        {"Baud=115200 Parity=N Data=5 Stop=1", 7, true, B115200},
        {"Baud=57600 Parity=S Data=6", 9, true, B57600},
        {"Baud=230400", 10, true, B230400},
        {"Baud=921600", 10, true, B921600},
        {"Baud=4000000", 10, true, B4000000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        CSerialModeString mode;
        ASSERT_TRUE(Parse(mode, c.mode).ok);
        EXPECT_EQ(mode.GetTotalBitsPerCharacter(), c.bits);
        EXPECT_EQ(mode.IsBaudRateSupported(), c.supported);
        EXPECT_EQ(mode.GetUnixBaudRatConstant(), c.constant);
    }

    // A rate set directly without a constant reports it and names 19200.
    CSerialModeString mode;
    mode.m_nBaudRate = 6400;
    EXPECT_FALSE(mode.IsBaudRateSupported());
    // The fallback is an ordinary speed constant and cannot be told from a real answer, so
    // IsBaudRateSupported has to be asked first.
    EXPECT_EQ(mode.GetUnixBaudRatConstant(), static_cast<speed_t>(B19200));
}

TEST(SerialModeString, ApplyToTermios)
{
    // Mark and space parity need all three flags to be looked at. CMSPAR with PARENB means space
    // parity, and adding PARODD turns it into mark parity.
    tcflag_t const parityBits = PARENB | PARODD | CMSPAR;
    struct Case {
        char const* mode;
        speed_t speed;
        tcflag_t size;
        bool twoStopBits;
        tcflag_t parity;
        bool rtscts;
    };
    // Hardware flow control is expected just in the rows that have Octs=ON.
    Case const cases[] = {
        {"Baud=9600 Parity=N Data=8 Stop=1", B9600, CS8, false, 0, false},
        {"Baud=19200 Parity=O Data=7 Stop=2", B19200, CS7, true, PARENB | PARODD, false},
        {"Baud=38400 Parity=E Data=6", B38400, CS6, false, PARENB, false},
        {"Baud=300 Parity=M Data=5 Octs=ON", B300, CS5, false, CMSPAR | PARENB | PARODD, true},
        {"Baud=460800 Parity=S Stop=2 Octs=ON", B460800, CS8, true, CMSPAR | PARENB, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        CSerialModeString mode;
        ASSERT_TRUE(Parse(mode, c.mode).ok);
        // Every bit set first, then every bit clear: the result must not
        // depend on what was there.
        for (unsigned char fill : {0xFF, 0x00}) {
            SCOPED_TRACE(static_cast<int>(fill));
            termios t;
            // Starting from all ones shows which bits get cleared, and starting from all zeros
            // shows which get set.
            std::memset(&t, fill, sizeof(t));
            ASSERT_TRUE(mode.ApplyToTermios(&t));
            EXPECT_EQ(cfgetospeed(&t), c.speed);
            EXPECT_EQ(cfgetispeed(&t), c.speed);
            // Break handling, stripping, CR/LF translation and XON/XOFF must be off, or received
            // bytes could be changed or swallowed before the program reads them.
            EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF),
                      0u);
            // Bits not named in the settings stay as they were.
            EXPECT_EQ(t.c_iflag & (PARMRK | INPCK), fill ? static_cast<tcflag_t>(PARMRK | INPCK) : 0u);
            // Here the whole word is compared, so output processing is cleared entirely, including
            // bits that were set before.
            EXPECT_EQ(t.c_oflag, 0u);
            EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
            // The size flags are values within the CSIZE mask and not single bits. Old size bits
            // must be cleared before the new value goes in, or the all-ones start would give CS8
            // every time.
            EXPECT_EQ(t.c_cflag & CSIZE, c.size);
            EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
            EXPECT_EQ(t.c_cflag & parityBits, c.parity);
            EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
            EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHONL | IEXTEN), 0u);
            // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte has arrived, and
            // waits without a time limit until then.
            EXPECT_EQ(t.c_cc[VMIN], 1);
            EXPECT_EQ(t.c_cc[VTIME], 0);
        }
    }

    // An unknown parity code leaves the parity bits alone.
    CSerialModeString mode;
    mode.m_Parity = 9;
    termios t{};
    // PARODD alone is a pattern that none of the known parity codes in the table above gives, so
    // finding it again means that the bits were not rewritten.
    t.c_cflag = PARODD;
    ASSERT_TRUE(mode.ApplyToTermios(&t));
    EXPECT_EQ(t.c_cflag & parityBits, static_cast<tcflag_t>(PARODD));

    // A rate without a speed constant: refused, speeds untouched, the rest applied.
    mode.SetSerialModeStringToDefaults();
    mode.m_nBaudRate = 6400;
    termios u{};
    // A speed other than the default 9600 and the fallback 19200, so that a write of either would
    // be noticed.
    ASSERT_EQ(cfsetospeed(&u, B1200), 0);
    ASSERT_EQ(cfsetispeed(&u, B1200), 0);
    u.c_lflag = ICANON | ECHO;
    // False does not mean that the structure is unchanged. The local flags and character size
    // below have been set, so a caller must not use it as if nothing had happened.
    EXPECT_FALSE(mode.ApplyToTermios(&u));
    EXPECT_EQ(cfgetospeed(&u), static_cast<speed_t>(B1200));
    EXPECT_EQ(cfgetispeed(&u), static_cast<speed_t>(B1200));
    EXPECT_EQ(u.c_lflag, 0u);
    EXPECT_EQ(u.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

// A setter changes its one field and returns nothing, so the printed mode is the only sign of
// success. Text it cannot accept leaves the old value in place. Only the first value is read: "
// 4800 Data=7" sets the rate and the data bits stay at 8.
TEST(SerialModeString, SingleValueSetters)
{
    struct Case {
        // A pointer to a member function, which lets one table drive all four setters.
        void (CSerialModeString::*setter)(std::string const&);
        char const* text;
        char const* printed;
    };
    Case const cases[] = {
        {&CSerialModeString::SetBaudRate, "19200", "Baud=19200 Parity=N Data=8 Stop=1"},
        {&CSerialModeString::SetBaudRate, " 4800 Data=7", "Baud=4800 Parity=N Data=8 Stop=1"},
        {&CSerialModeString::SetBaudRate, "fast", "Baud=9600 Parity=N Data=8 Stop=1"},
        {&CSerialModeString::SetBaudRate, "12345", "Baud=9600 Parity=N Data=8 Stop=1"},
        {&CSerialModeString::SetBaudRate, "", "Baud=9600 Parity=N Data=8 Stop=1"},
        {&CSerialModeString::SetDataBits, "7", "Baud=9600 Parity=N Data=7 Stop=1"},
        {&CSerialModeString::SetDataBits, "9", "Baud=9600 Parity=N Data=8 Stop=1"},
        {&CSerialModeString::SetParity, "even_p", "Baud=9600 Parity=E Data=8 Stop=1"},
        {&CSerialModeString::SetParity, "o", "Baud=9600 Parity=O Data=8 Stop=1"},
        {&CSerialModeString::SetParity, "Q", "Baud=9600 Parity=N Data=8 Stop=1"},
        {&CSerialModeString::SetStopBits, "2", "Baud=9600 Parity=N Data=8 Stop=2"},
        {&CSerialModeString::SetStopBits, "3", "Baud=9600 Parity=N Data=8 Stop=1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh object for each row, as the setters do not restore the defaults the way a parse
        // does.
        CSerialModeString mode;
        (mode.*c.setter)(c.text);
        EXPECT_EQ(PrintMode(mode, false), c.printed);
    }
}

// Only the rate is taken from the source mode, divided as whole numbers: 19200 / 3 = 6400, and
// 19200 / 40000 = 0. A divisor of 0 or below also gives 0, so no division by zero takes place. A
// result such as 6400 is kept even though it has no speed constant.
TEST(SerialModeString, BreakModeDividesTheRateAndResetsTheRest)
{
    CSerialModeString mode;
    // Values away from the defaults, so that any of them copied into the break mode would show in
    // the printed text.
    ASSERT_TRUE(Parse(mode, "Baud=19200 Parity=E Data=7 Stop=2 Octs=ON Rts=OFF").ok);
    struct Case {
        int divisor;
        unsigned int rate;
    };
    Case const cases[] = {{2, 9600}, {3, 6400}, {1, 19200}, {0, 0}, {-1, 0}, {40000, 0}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.divisor);
        CSerialModeString breakMode;
        breakMode.SetSerialModeStringForSendingBreak(mode, c.divisor);
        EXPECT_EQ(breakMode.GetBaudRate(), c.rate);
        EXPECT_EQ(PrintMode(breakMode, true),
                  "Baud=" + std::to_string(c.rate) +
                      " Parity=N Data=8 Stop=1 Dtr=On Rts=On Xon=Off Idsr=Off Octs=Off Odsr=Off");
    }
}

}  // namespace ZV_TEST_FILE_ID
