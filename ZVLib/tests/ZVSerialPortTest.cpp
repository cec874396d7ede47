/*
 * Runs the serial port class on real descriptors. TestPort turns the class's log lines and
 * callbacks into members that the tests compare. Tests that need a working line use the
 * pseudo-terminal fixture; the others make do with a missing path, a plain file or no device. The
 * tests move the data themselves: WriteSerialData starts a write, Pump polls both ends and calls
 * WriteNextDataBlock or DoUnixRead, and results arrive in TestPort's callbacks. The order is open,
 * set a mode, transfer, and several tests check which failures close the port.
 */
#include "ZVSerialPortAsync.h"

#include "OutputLog.h"
#include "SerialModeStringParser.h"
#include "TextInputZVString.h"

#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A port that records what it logs and what its callbacks receive.
class TestPort : public ZVSerialPortAsync {
public:
    // Closes here rather than leaving it to the base class: closing logs through the virtual
    // LogSerialPort, and once this destructor has finished, m_Log is gone and virtual calls no
    // longer reach the overrides.
    ~TestPort() { ClosePort(); }

    void LogSerialPort(char const* format, ...) override
    {
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        m_Log.push_back(line);
    }
    void OnSerialPortRxData(unsigned int count, unsigned char const* data) override
    {
        // Appends by count, not as a C string, because the data can contain zero bytes. Blocks
        // from several calls pile up in one string, and m_ReadCalls tells how many there were.
        m_Received.append(reinterpret_cast<char const*>(data), count);
        ++m_ReadCalls;
    }
    void OnSerialPortRxError(unsigned int) override {}
    void OnSerialPortTxComplete(unsigned int count) override { m_TxComplete.push_back(count); }
    void ReportFatalSerialPortError(int errorNumber, char const* format, ...) override
    {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        m_Fatal.push_back(std::to_string(errorNumber) + " " + line);
    }

    bool Logged(std::string const& line) const
    {
        for (auto const& l : m_Log)
            if (l == line)
                return true;
        return false;
    }
    // Sets the mode with no device involved, so the time calculation can be tested on a port that
    // was never opened.
    void SetMode(CSerialModeString const& mode) { m_Mode = mode; }

    std::vector<std::string> m_Log;
    std::string m_Received;
    int m_ReadCalls = 0;
    std::vector<unsigned int> m_TxComplete;
    std::vector<std::string> m_Fatal;
};

// Two pseudo-terminals joined by socat: bytes written to one end arrive at
// the other, like two serial ports joined by a null-modem cable.
class ZVSerialPortPty : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ZVTestPtyPair::Available())
            GTEST_SKIP() << "socat is not installed: the serial port tests need it for a pseudo-terminal pair";
        std::string error;
        ASSERT_TRUE(m_Pty.Start(m_Dir.Path(), error)) << error;
        m_A = m_Pty.PathA();
        m_B = m_Pty.PathB();
    }

    // Opens port on path non-blocking with modeString; fails the test otherwise.
    static void OpenWithMode(TestPort& port, std::string const& path, char const* modeString)
    {
        // The ASSERT macros return from this helper, not from the test. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, or the test would go on with a port that did not open.
        ASSERT_EQ(port.OpenAsyncPort(path), ZVSerialPortSuccess) << port.GetErrorSummary();
        ASSERT_EQ(port.SetPortMode(modeString), ZVSerialPortSuccess)
            << port.GetErrorSummary() << " " << port.GetErrorFunction() << " " << port.GetErrorText();
    }

    // Polls both ports until pred holds: the writer when its write is
    // pending, the reader always. False after a few seconds.
    template <class Pred>
    static bool Pump(TestPort& writer, TestPort& reader, Pred pred)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The writer asks for POLLOUT just while a write is pending. An idle line is usually
            // writable, so asking for it all the time would make poll() return at once and the
            // loop spin.
            pollfd fds[2] = {{reader.GetPortHandle(), POLLIN, 0}, {writer.GetPortHandle(), 0, 0}};
            if (writer.IsWritePending())
                fds[1].events = POLLOUT;
            int const n = poll(fds, 2, 100);
            if (n < 0 && errno != EINTR)
                return false;
            if (fds[0].revents & POLLIN)
                reader.DoUnixRead();
            if (fds[1].revents & POLLOUT)
                writer.WriteNextDataBlock();
        }
        return true;
    }

    // Declared before m_Pty so that it is destroyed after it: the pair was started in this
    // directory.
    ZVTestTempDir m_Dir;
    ZVTestPtyPair m_Pty;
    std::string m_A;
    std::string m_B;
};

} // namespace

TEST(ZVSerialPort, OpenFailures)
{
    ZVTestTempDir dir;
    std::string const missing = dir.File("missing");
    struct Case {
        std::string name;
        ZVSerialPortResult result;
        char const* summary;
        int code;
        std::string function;
    };
    Case const cases[] = {
        {"", ZVSerialPortNameNotConfigured, "Port name is not configured", 0, ""},
        {missing, ZVSerialPortCannotOpen, "Cannot open port", ENOENT, "open( '" + missing + "' )"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort port;
        EXPECT_EQ(port.OpenPort(c.name, false), c.result);
        EXPECT_FALSE(port.IsPortOpen());
        EXPECT_EQ(port.GetPortHandle(), -1);
        EXPECT_STREQ(port.GetErrorSummary(), c.summary);
        EXPECT_EQ(port.GetErrorCode(), c.code);
        EXPECT_EQ(port.GetErrorFunction(), c.function);
        EXPECT_STREQ(port.GetErrorText(), c.code ? std::strerror(c.code) : "");
        EXPECT_TRUE(port.Logged(c.summary));
    }
}

TEST(ZVSerialPort, ModeOnSomethingThatIsNotATerminal)
{
    // A plain file opens and locks like a device but has no line settings.
    ZVTestTempDir dir;
    std::string const path = dir.File("plain");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);

    TestPort port;
    ASSERT_EQ(port.OpenPort(path, false), ZVSerialPortSuccess);
    EXPECT_TRUE(port.IsPortOpen());
    // The failed flush is only logged.
    bool flushLogged = false;
    for (auto const& line : port.m_Log)
        flushLogged |= line.rfind("IO: tcflush() Failed. Error ", 0) == 0;
    EXPECT_TRUE(flushLogged);

    // The mode string is valid, but the descriptor has no line settings to change. The result is
    // the same ZVSerialPortModeRejected as for a bad string, yet here the port is closed;
    // RejectedModes shows that a bad string leaves it open.
    EXPECT_EQ(port.SetPortMode("Baud=9600"), ZVSerialPortModeRejected);
    EXPECT_FALSE(port.IsPortOpen());
    EXPECT_STREQ(port.GetErrorSummary(), "Unexpected error");
    EXPECT_EQ(port.GetErrorCode(), ENOTTY);
    EXPECT_STREQ(port.GetErrorFunction(), "tcgetattr()");
    EXPECT_TRUE(port.Logged(std::string("tcgetattr() returns error ") + std::to_string(ENOTTY) + ": " +
                            std::strerror(ENOTTY)));
}

// Expected times are characters * bits per character * 1000 / rate, rounded down. The bits are a
// start bit, the data bits (8 unless given), a parity bit if there is one, and the stop bits. The
// second case has 1 + 7 + 1 + 2 = 11 bits: 100 * 11 * 1000 / 19200 = 57.29, so 57.
TEST(ZVSerialPort, TransmissionTime)
{
    struct Case {
        char const* mode;
        unsigned int characters;
        unsigned int ms;
    };
    // In the 32-bit case 500000 * 10 * 1000 = 5,000,000,000 is above 4,294,967,295, but dividing
    // by 115200 gives 43402. In the last case 30000000 * 12 * 1000 / 75 = 4,800,000,000 ms is
    // itself too large, so the largest 32-bit value is expected.
    Case const cases[] = {
        {"Baud=9600 Parity=N Data=8 Stop=1", 100, 104},
        {"Baud=19200 Parity=E Data=7 Stop=2", 100, 57},
        {"Baud=115200", 1, 0},
        {"Baud=300 Parity=O Stop=2", 25, 1000},
        {"Baud=4000000", 4000, 10},
        {"Baud=9600", 0, 0},
        // The product passes 32 bits although the result does not.
        {"Baud=115200", 500000, 43402},
        {"Baud=50 Parity=O Stop=2", 4000000, 960000000},
        // A time that does not fit saturates instead of wrapping.
        {"Baud=75 Parity=E Stop=2", 30000000, 0xFFFFFFFFu},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        TextInputZVString input(c.mode, "Mode");
        COutputLogNull log;
        CSerialModeStringParser parser(&input, &log);
        CSerialModeString mode;
        ASSERT_TRUE(mode.ParseString(parser));
        TestPort port;
        port.SetMode(mode);
        EXPECT_EQ(port.GetSerialTransmissionTimeMS(c.characters), c.ms);
    }

    // A break mode with rate 0 must not divide by zero.
    CSerialModeString breakMode;
    breakMode.SetSerialModeStringForSendingBreak(CSerialModeString(), 0);
    TestPort port;
    port.SetMode(breakMode);
    EXPECT_EQ(port.GetSerialTransmissionTimeMS(10), 0xFFFFFFFFu);
}

TEST_F(ZVSerialPortPty, OpenLockAndClose)
{
    TestPort first;
    ASSERT_EQ(first.OpenPort(m_A, false), ZVSerialPortSuccess);
    EXPECT_TRUE(first.IsPortOpen());
    EXPECT_EQ(first.GetPortName(), m_A);
    // The path as one file-name part: no leading "/", the others become "_".
    std::string const& fileName = first.GetPortFileName();
    EXPECT_EQ(fileName.size(), m_A.size() - 1);
    EXPECT_EQ(fileName.find('/'), std::string::npos);
    EXPECT_NE(fileName.front(), '_');
    EXPECT_TRUE(fileName.ends_with("_A")) << fileName;
    EXPECT_TRUE(first.Logged("Opening port '" + m_A + "'..."));
    EXPECT_TRUE(first.Logged("Port Handle " + std::to_string(first.GetPortHandle())));

    // A second port object on the same device is refused.
    TestPort second;
    // flock() locks belong to the open file description, so a second open() of the device
    // conflicts even within one process and the test needs no child process.
    EXPECT_EQ(second.OpenAsyncPort(m_A), ZVSerialPortCannotOpen);
    EXPECT_FALSE(second.IsPortOpen());
    EXPECT_STREQ(second.GetErrorSummary(), "Cannot lock port");
    EXPECT_EQ(second.GetErrorCode(), EBUSY);
    EXPECT_EQ(second.GetErrorFunction(), "flock( '" + m_A + "' )");
    EXPECT_TRUE(second.Logged("Cannot lock port"));

    // The other end is a different device.
    TestPort other;
    EXPECT_EQ(other.OpenAsyncPort(m_B), ZVSerialPortSuccess);

    // Saved first because ClosePort() resets the handle to -1, while the log line checked below
    // names the old number.
    int const handle = first.GetPortHandle();
    first.ClosePort();
    EXPECT_FALSE(first.IsPortOpen());
    EXPECT_EQ(first.GetPortHandle(), -1);
    EXPECT_EQ(first.GetPortName(), "");
    EXPECT_EQ(first.GetPortFileName(), "");
    EXPECT_TRUE(first.Logged("Closing port handle " + std::to_string(handle)));
    first.ClosePort();  // closed already: nothing

    // Closing released the lock.
    EXPECT_EQ(second.OpenAsyncPort(m_A), ZVSerialPortSuccess);
    // OpenAsyncPort must leave the descriptor non-blocking; the large write test would otherwise
    // block in write() with nobody reading.
    EXPECT_NE(fcntl(second.GetPortHandle(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(ZVSerialPortPty, ModesReachTheDevice)
{
    tcflag_t const parityBits = PARENB | PARODD | CMSPAR;
    struct Case {
        char const* mode;
        speed_t speed;
        bool twoStopBits;
        tcflag_t parity;
        bool rtscts;
    };
    // A pseudo-terminal ignores parity and data bits, and the C library then
    // reports EINVAL when none of the requested changes took: so every case
    // also changes the rate.
    Case const cases[] = {
        {"Baud=19200 Parity=E Data=7 Stop=2", B19200, true, PARENB, false},
        {"Baud=115200 Parity=O Data=8", B115200, false, PARENB | PARODD, false},
        {"Baud=230400 Parity=M Data=6 Octs=ON", B230400, false, CMSPAR | PARENB | PARODD, true},
        {"Baud=4000000 Parity=S Data=5 Stop=2", B4000000, true, CMSPAR | PARENB, false},
        {"Baud=9600", B9600, false, 0, false},
    };
    TestPort port;
    ASSERT_EQ(port.OpenPort(m_A, false), ZVSerialPortSuccess);
    // One port runs through the cases in order. The checks after the loop depend on "Baud=9600"
    // being last, and a new case needs a rate different from its neighbours'.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(port.SetPortMode(c.mode), ZVSerialPortSuccess) << port.GetErrorSummary();
        termios t;
        ASSERT_EQ(tcgetattr(port.GetPortHandle(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        // A pseudo-terminal always runs 8 data bits without a parity bit: it
        // forces CS8 and clears PARENB, so those two are checked on the
        // termios record alone (SerialModeString tests).
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        // With PARENB masked out, odd leaves PARODD, mark CMSPAR | PARODD and space CMSPAR; even
        // and none both leave 0 and look the same here.
        EXPECT_EQ(t.c_cflag & parityBits & ~static_cast<tcflag_t>(PARENB), c.parity & ~static_cast<tcflag_t>(PARENB));
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
    EXPECT_TRUE(port.Logged("Set mode: Baud=9600"));
    EXPECT_TRUE(port.Logged("Baud rate 9600, Data bits per byte 10"));
    EXPECT_TRUE(port.Logged("tcgetattr() returns for " + m_A + ":"));
    // The settings handed to tcsetattr for the last mode, field by field.
    auto it = std::find(port.m_Log.rbegin(), port.m_Log.rend(), "Input to tcsetattr() for " + m_A + ":");
    ASSERT_NE(it, port.m_Log.rend());
    // The search ran backwards and so found the header of the last mode. base() of a reverse
    // iterator points one element past the match, so the block begins with the line after the
    // header.
    std::vector<std::string> const block(it.base(), port.m_Log.end());
    ASSERT_EQ(block.size(), 7u);
    EXPECT_EQ(block[0].rfind("\tc_iflag:  0x", 0), 0u);
    EXPECT_EQ(block[1], "\tc_oflag:  0x00000000");
    EXPECT_EQ(block[2].rfind("\tc_cflag:  0x", 0), 0u);
    EXPECT_EQ(block[3].rfind("\tc_lflag:  0x", 0), 0u);
    ASSERT_EQ(block[4].rfind("\tc_cc:     ", 0), 0u);
    // 11 is the length of the label: a tab, "c_cc:" and five spaces. The 32 numbers after it are
    // the entries of c_cc in order, so VMIN and VTIME index them directly.
    std::istringstream cc(block[4].substr(11));
    std::vector<unsigned> numbers{std::istream_iterator<unsigned>(cc), std::istream_iterator<unsigned>()};
    ASSERT_EQ(numbers.size(), 32u);
    EXPECT_EQ(numbers[VMIN], 1u);
    EXPECT_EQ(numbers[VTIME], 0u);
    char speed[32];
    std::snprintf(speed, sizeof(speed), "0x%08X", static_cast<unsigned>(B9600));
    EXPECT_EQ(block[5], std::string("\tc_ispeed: ") + speed);
    EXPECT_EQ(block[6], std::string("\tc_ospeed: ") + speed);
}

TEST_F(ZVSerialPortPty, RejectedModes)
{
    struct Case {
        char const* mode;
        char const* firstError; // logged before the summary; empty for none
    };
    // Positions are the line, the first column and the column after the last, counted from 1:
    // "Baud=" fills columns 1 to 5, so "fast" covers 6 to 9 and is reported as 6-10. An empty
    // value has no error line, so "Set mode: Baud=" comes right before the summary.
    Case const cases[] = {
        {"Baud=fast", "Mode(1,6-10): error 752: 'fast', invalid baud rate."},
        {"Baud=12345", "Mode(1,6-11): error 752: '12345', invalid baud rate."},
        {"Baud=", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        TestPort port;
        // Settings a pseudo-terminal takes in full (see ModesReachTheDevice).
        ASSERT_NO_FATAL_FAILURE(OpenWithMode(port, m_A, "Baud=19200 Stop=2"));
        termios before;
        ASSERT_EQ(tcgetattr(port.GetPortHandle(), &before), 0);
        EXPECT_EQ(port.SetPortMode(c.mode), ZVSerialPortModeRejected);
        // The mode string never reached the device and the port stays open.
        EXPECT_TRUE(port.IsPortOpen());
        termios after;
        ASSERT_EQ(tcgetattr(port.GetPortHandle(), &after), 0);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
        EXPECT_EQ(port.GetMode().GetBaudRate(), 19200u);
        // Still the old mode: 1 + 8 + 2 = 11 bits, and 192 * 11 * 1000 / 19200 = 110 ms.
        EXPECT_EQ(port.GetSerialTransmissionTimeMS(192), 110u);
        EXPECT_STREQ(port.GetErrorSummary(), "Invalid mode string");
        EXPECT_EQ(port.GetErrorCode(), 0);
        ASSERT_GE(port.m_Log.size(), 2u);
        EXPECT_EQ(port.m_Log.back(), "Invalid mode string");
        std::string const before2 = port.m_Log[port.m_Log.size() - 2];
        EXPECT_EQ(before2, *c.firstError ? std::string(c.firstError) : std::string("Set mode: ") + c.mode);
    }

    // A rate without a speed constant (19200 / 3) is refused and closes the port.
    CSerialModeString mode;
    mode.SetBaudRate("19200");
    CSerialModeString breakMode;
    breakMode.SetSerialModeStringForSendingBreak(mode, 3);
    TestPort port;
    ASSERT_EQ(port.OpenPort(m_A, false), ZVSerialPortSuccess);
    // SetSerialPortMode takes a mode object, so the string parser that turned away the rates above
    // is not involved. Unlike a bad string, this refusal costs the open port.
    EXPECT_FALSE(port.SetSerialPortMode(breakMode));
    EXPECT_FALSE(port.IsPortOpen());
    EXPECT_STREQ(port.GetErrorSummary(), "Mode string not supported");
    EXPECT_EQ(port.GetErrorCode(), EINVAL);
    EXPECT_TRUE(port.Logged("'6400', invalid baud rate."));
}

TEST_F(ZVSerialPortPty, WriteAndReadBothWays)
{
    TestPort a;
    TestPort b;
    ASSERT_NO_FATAL_FAILURE(OpenWithMode(a, m_A, "Baud=115200 Parity=N Data=8 Stop=1"));
    ASSERT_NO_FATAL_FAILURE(OpenWithMode(b, m_B, "Baud=115200 Parity=N Data=8 Stop=1"));

    // Every byte value, CR, LF and the XON/XOFF characters among them, must
    // pass unchanged.
    std::string message;
    // Counts down from 255 to 0, which puts a zero byte inside the message. With the 8 bytes added
    // below it is 264 long, more than one 256-byte read can take.
    for (int i = 0; i < 256; ++i)
        message += static_cast<char>(255 - i);
    message += "\r\n\x11\x13 end";
    auto const* bytes = reinterpret_cast<unsigned char const*>(message.data());

    a.WriteSerialData(static_cast<unsigned int>(message.size()), bytes);
    EXPECT_TRUE(a.m_Fatal.empty());
    // Waits for both events: a completed write means that the kernel has taken the bytes, not that
    // the other end has received them.
    ASSERT_TRUE(Pump(a, b, [&] { return b.m_Received.size() >= message.size() && !a.m_TxComplete.empty(); }));
    EXPECT_EQ(b.m_Received, message);
    EXPECT_EQ(a.m_TxComplete, std::vector<unsigned int>{static_cast<unsigned int>(message.size())});
    EXPECT_FALSE(a.IsWritePending());
    // At most 256 bytes per read.
    EXPECT_GE(b.m_ReadCalls, 2);

    std::string const reply = "reply";
    b.WriteSerialData(static_cast<unsigned int>(reply.size()), reinterpret_cast<unsigned char const*>(reply.data()));
    ASSERT_TRUE(Pump(b, a, [&] { return a.m_Received.size() >= reply.size(); }));
    EXPECT_EQ(a.m_Received, reply);

    // Nothing waiting: a read reports nothing.
    int const calls = a.m_ReadCalls;
    // The descriptor is non-blocking, so this read returns at once; having no data must count
    // neither as a received block nor as a fatal error.
    a.DoUnixRead();
    EXPECT_EQ(a.m_ReadCalls, calls);
    EXPECT_TRUE(a.m_Fatal.empty());
    EXPECT_TRUE(b.m_Fatal.empty());
}

TEST_F(ZVSerialPortPty, LargeWriteWaitsForTheLineAndResumes)
{
    TestPort a;
    TestPort b;
    ASSERT_NO_FATAL_FAILURE(OpenWithMode(a, m_A, "Baud=9600"));
    ASSERT_NO_FATAL_FAILURE(OpenWithMode(b, m_B, "Baud=9600"));

    // More than the pty and socat buffers hold while nobody reads.
    std::vector<unsigned char> data(1 << 20);
    // i * 7 alone repeats after 256 bytes; the i >> 8 term makes neighbouring blocks differ.
    // Positions 0 and 256 hold 0 and 1 instead of 0 twice, so a lost or doubled block shows up in
    // the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    // Nothing reads b until Pump runs, so the line can take just part of the 1,048,576 bytes. The
    // port must keep the rest pending and hold back the completion until the last byte is out.
    a.WriteSerialData(static_cast<unsigned int>(data.size()), data.data());
    EXPECT_TRUE(a.IsWritePending());
    EXPECT_TRUE(a.m_TxComplete.empty());
    EXPECT_TRUE(a.m_Fatal.empty());

    ASSERT_TRUE(Pump(a, b, [&] { return b.m_Received.size() >= data.size() && !a.m_TxComplete.empty(); }));
    EXPECT_EQ(a.m_TxComplete, std::vector<unsigned int>{static_cast<unsigned int>(data.size())});
    // An ASSERT, because memcmp below reads data.size() bytes and would run past the end of a
    // shorter m_Received.
    ASSERT_EQ(b.m_Received.size(), data.size());
    EXPECT_EQ(std::memcmp(b.m_Received.data(), data.data(), data.size()), 0);
    EXPECT_TRUE(a.m_Fatal.empty());
}

TEST_F(ZVSerialPortPty, BreakAndErrorsOnAClosedDescriptor)
{
    TestPort a;
    ASSERT_NO_FATAL_FAILURE(OpenWithMode(a, m_A, "Baud=9600"));
    EXPECT_TRUE(a.WriteBreak(0));
    a.ClosePort();

    // Reads and writes on a closed port go to the fatal-error callback.
    unsigned char const byte = 0x55;
    // The handle is -1 after closing, so the system calls fail with EBADF. A failed write is
    // dropped: it is neither left pending nor reported as complete.
    a.WriteSerialData(1, &byte);
    a.DoUnixRead();
    EXPECT_EQ(a.m_Fatal, (std::vector<std::string>{std::to_string(EBADF) + " write( 1 )",
                                                     std::to_string(EBADF) + " read( 256 )"}));
    EXPECT_FALSE(a.IsWritePending());
    EXPECT_TRUE(a.m_TxComplete.empty());
    EXPECT_FALSE(a.WriteBreak(0));
}

}  // namespace ZV_TEST_FILE_ID
