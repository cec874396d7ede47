/*
 * Plays the PLC side of a serial link: a worker thread polls the pty and feeds the bytes it reads
 * to the slave protocol, which has this object as both its I/O and its message handler. A request
 * comes back through ProcessRxMessage, is logged, read from or applied to the word memory, and
 * answered by Send, whose reply leaves through IOSendData. Meanwhile the test thread sets and
 * reads memory and logs under one mutex. A failed open is not thrown, so a test has to ask IsOpen.
 */
#pragma once

// A MELSEC PLC at one end of a pty pair, built on the repository's own
// answering link protocol (CommProtocolMelsecSerialSlave): it is not an
// independent implementation of the MC protocol, but it frames and checks
// requests by its own rules, and the PLC below it keeps a word memory that
// reads return and writes change. It answers any station:
//   1C  WR/QR, WW/QW, BW, BT, PC, PU, TT
//   3C  0401, 1401 (words and bits), 1402 (bits), 0101, 0619
// Bits are kept as words of 0 or 1 under their address ("M10", "SM210").
// Every request's command text is recorded.
#include "CommProtocolMelsecSerialSlave.h"
#include "FullDuplexIO.h"
#include "CommMessageHandler.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace melsec_test {

class MelsecPtySlavePLC final : public CFullDuplexIO, public CCommMessageHandler {
public:
    // O_NONBLOCK makes reads and writes return at once instead of stalling the worker, and
    // O_NOCTTY keeps the pty from becoming the controlling terminal. A failed open leaves m_Fd at
    // -1, and Run then ends at its first check.
    MelsecPtySlavePLC(std::string const& path, uint8_t format)
        : m_Fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), m_Format(format),
          m_Protocol(this, this, "PLC", format, false)
    {
        // Started in the body, when the mutex, maps and flags declared after m_Protocol already
        // exist for Run to use.
        m_Thread = std::thread([this] { Run(); });
    }
    ~MelsecPtySlavePLC()
    {
        // The order matters: the flag ends the loop, join waits for it (an idle loop wakes within
        // 20 ms), and the descriptor is closed last, so the worker never polls a closed one.
        m_bStop = true;
        m_Thread.join();
        if (m_Fd >= 0)
            close(m_Fd);
    }
    bool IsOpen() const { return m_Fd >= 0; }

    // Keys must have the form that Key produces, without leading zeros: a request for D0100 looks
    // up "D100", so a value set under "D0100" would not be found.
    void SetWord(std::string const& key, uint16_t value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Memory[key] = value;
    }
    uint16_t Word(std::string const& key) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Uses find, not operator[], so asking for an unwritten word gives 0 without adding an
        // entry.
        auto const found = m_Memory.find(key);
        return found != m_Memory.end() ? found->second : 0;
    }
    // Each bit write, in order: "M8015=1".
    std::vector<std::string> BitWrites() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_BitWrites;
    }
    // Each request frame as received.
    std::vector<std::string> Frames() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Frames;
    }
    // false: 3C requests go unanswered, as on a CPU that only speaks 1C (an
    // FX1N, which PC and PU then name).
    void SetAnswers3C(bool answers) { m_bAnswers3C = answers; }
    std::vector<std::string> Commands() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Commands;
    }

    void SetCommProtocolTimeout(CZVTimestamp const&) override {}
    void LogCommProtocolVA(std::string const&, char const*, va_list) override {}
    void IOSendData(unsigned int, void const*, unsigned char, IOTxFrameBuffer const* frame) override
    {
        std::string bytes;
        for (unsigned int i = 0; i < frame->GetLength(); ++i)
            bytes += static_cast<char>(frame->GetByte(i));
        // A non-blocking write may take only part of the bytes or none, so the loop goes on after
        // the bytes already taken and waits 1 ms when none went.
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t const n = write(m_Fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                usleep(1000);
        }
    }
    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override
    {
        std::string text;
        frame.GetAsciiString(0, frame.GetLength(), text);
        // The hints locate the parts of the request: 0 is the frame id, with 0xF9 marking 3C, 1
        // the block number, 2 and 3 the start and length of the route, 4 and 5 those of the
        // command.
        bool const is3C = hints.GetIntValue(0) == 0xF9;
        std::string const route = text.substr(static_cast<size_t>(hints.GetIntValue(2)),
                                              static_cast<size_t>(hints.GetIntValue(3)));
        std::string const command = text.substr(static_cast<size_t>(hints.GetIntValue(4)),
                                                static_cast<size_t>(hints.GetIntValue(5)));
        char block[3];
        std::snprintf(block, sizeof block, "%02X", static_cast<unsigned int>(hints.GetIntValue(1)));
        // Held until the reply has been handed over, so a test that sees a command logged also
        // sees its effect on memory. The mutex is not recursive: nothing reached from here may
        // lock it again.
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Logged before the 3C check, so requests left unanswered are listed too.
        m_Commands.push_back(command);
        m_Frames.push_back(text);
        if (is3C && !m_bAnswers3C)
            return;
        std::string data;
        // The result picks the kind of reply: true sends data, false a bare acknowledgement.
        // Writes return false, and so do unlisted commands, which change nothing.
        bool const hasData = is3C ? Answer3C(command, data) : Answer1C(command, data);
        Send(block, route, is3C, hasData, data);
    }

private:
    // Parses count hex digits starting at at: "0064" gives 100. A start beyond the end of the text
    // makes substr throw.
    static unsigned int Hex(std::string const& text, size_t at, size_t count)
    {
        return static_cast<unsigned int>(std::strtoul(text.substr(at, count).c_str(), nullptr, 16));
    }
    static std::string Hex4(unsigned int value)
    {
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04X", value & 0xFFFF);
        return digits;
    }
    // "D0100" / "D000100" / "D*000100" / "SM000210": the letters, then the
    // decimal number.
    static std::string Key(std::string const& address)
    {
        // Dropping '*' and leading zeros gives the 1C and 3C spellings one key: "D0100" and
        // "D*000100" both become "D100".
        size_t i = 0;
        std::string type;
        while (i < address.size() && (std::isalpha(static_cast<unsigned char>(address[i])) || address[i] == '*')) {
            if (address[i] != '*')
                type += address[i];
            ++i;
        }
        return type + std::to_string(std::strtoul(address.substr(i).c_str(), nullptr, 10));
    }
    // Steps a key on by n: "D100" and 3 give "D103". It expects a key already passed through Key,
    // since it does not skip '*'.
    static std::string Offset(std::string const& key, unsigned int n)
    {
        size_t i = 0;
        while (i < key.size() && std::isalpha(static_cast<unsigned char>(key[i])))
            ++i;
        return key.substr(0, i) + std::to_string(std::strtoul(key.substr(i).c_str(), nullptr, 10) + n);
    }
    // Four hex digits a word: with D100 at 0x1234 and D101 never written, two words read
    // "12340000". operator[] adds the missing word as 0. The caller holds the mutex, as for the
    // two writers below.
    std::string ReadWords(std::string const& key, unsigned int count)
    {
        std::string data;
        for (unsigned int i = 0; i < count; ++i)
            data += Hex4(m_Memory[Offset(key, i)]);
        return data;
    }
    void WriteWords(std::string const& key, std::string const& text, size_t at, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            m_Memory[Offset(key, i)] = static_cast<uint16_t>(Hex(text, at + 4 * i, 4));
    }
    void WriteBit(std::string const& key, char value)
    {
        // Any character other than '1' clears the bit.
        m_Memory[key] = value == '1' ? 1 : 0;
        m_BitWrites.push_back(key + "=" + (value == '1' ? "1" : "0"));
    }

    bool Answer1C(std::string const& c, std::string& data)
    {
        std::string const name = c.substr(0, 2);
        bool const extended = name == "QR" || name == "QW";
        // The address starts at 3, after the name and one skipped character, and the count follows
        // it. "WR0D01000A" has address "D0100" and count "0A" at 8, so it reads D100 to D109; QR
        // and QW have two more address digits and their count at 10.
        size_t const width = extended ? 7 : 5;
        if (name == "WR" || name == "QR") {
            unsigned int const count = Hex(c, 3 + width, 2);
            // Two hex digits reach only 255, so a count of "00" stands for 256 words.
            data = ReadWords(Key(c.substr(3, width)), count == 0 ? 256 : count);
            return true;
        }
        if (name == "WW" || name == "QW") {
            unsigned int const count = Hex(c, 3 + width, 2);
            WriteWords(Key(c.substr(3, width)), c, 5 + width, count == 0 ? 256 : count);
            return false;
        }
        if (name == "BW") {
            unsigned int const count = Hex(c, 8, 2);
            // One character a bit from position 10: "BW0M001003101" sets M10, clears M11 and sets
            // M12.
            for (unsigned int i = 0; i < count; ++i)
                WriteBit(Offset(Key(c.substr(3, 5)), i), c[10 + i]);
            return false;
        }
        if (name == "BT") {
            unsigned int const count = Hex(c, 3, 2);
            // Records of six characters, a five-character address and its value, start at 5:
            // "BT002M00101M00110" sets M10 and clears M11.
            for (unsigned int i = 0; i < count; ++i)
                WriteBit(Key(c.substr(5 + 6 * i, 5)), c[10 + 6 * i]);
            return false;
        }
        if (name == "PC") {
            data = "9E";
            return true;
        }
        if (name == "PU") {
            data = "9E     ";
            return true;
        }
        if (name == "TT") {
            // The echo keeps the length digits: "TT005ABCDE" returns "05ABCDE".
            data = c.substr(3);
            return true;
        }
        return false;
    }

    bool Answer3C(std::string const& c, std::string& data)
    {
        // Command and subcommand take four characters each, the address eight from 8, the count
        // four from 16: "04010000D*0001000002" reads D100 and D101.
        std::string const name = c.substr(0, 4);
        bool const bits = c.substr(4, 4) == "0001";
        if (name == "0401") {
            data = ReadWords(Key(c.substr(8, 8)), Hex(c, 16, 4));
            return true;
        }
        if (name == "1401") {
            unsigned int const count = Hex(c, 16, 4);
            // From position 20 on, a bit takes one character and a word four hex digits.
            if (bits) {
                for (unsigned int i = 0; i < count; ++i)
                    WriteBit(Offset(Key(c.substr(8, 8)), i), c[20 + i]);
            } else {
                WriteWords(Key(c.substr(8, 8)), c, 20, count);
            }
            return false;
        }
        if (name == "1402") {
            unsigned int const count = Hex(c, 8, 2);
            // Records of ten start at 10: eight address characters and a two-digit value, of which
            // only the second digit, at 19 in the first record, is used.
            for (unsigned int i = 0; i < count; ++i)
                WriteBit(Key(c.substr(10 + 10 * i, 8)), c[19 + 10 * i]);
            return false;
        }
        if (name == "0101") {
            data = "Q06HCPU         0241";
            return true;
        }
        if (name == "0619") {
            data = c.substr(12);
            return true;
        }
        return false;
    }

    void Send(std::string const& block, std::string const& route, bool is3C, bool hasData, std::string const& data)
    {
        std::string const head = (m_Format == 2 ? block : "") + (is3C ? "F9" : "") + route;
        std::string reply;
        if (hasData) {
            // The sum covers everything between STX and itself, ETX included. In format 1, "05FF"
            // with data "0001" adds up to 0x1B5 with ETX, so the reply ends in "B5".
            std::string const body = head + (is3C && m_Format == 3 ? "QACK" : "") + data + "\x03";
            unsigned char sum = 0;
            for (unsigned char ch : body)
                sum = static_cast<unsigned char>(sum + ch);
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", sum);
            reply = "\x02" + body + digits;
        } else if (m_Format == 3) {
            // Without data, format 3 still uses STX and ETX but no sum; the other formats send ACK
            // and the head alone.
            reply = "\x02" + head + (is3C ? "QACK" : "GG") + "\x03";
        } else {
            reply = "\x06" + head;
        }
        // Added last, so CR LF stays outside the sum.
        if (m_Format == 4)
            reply += "\r\n";
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        for (char ch : reply)
            frame.PutUint8(static_cast<unsigned char>(ch));
        MessageHintsSend hints;
        m_Protocol.SendDataMessage(frame, hints);
    }

    void Run()
    {
        while (!m_bStop && m_Fd >= 0) {
            pollfd p{m_Fd, POLLIN, 0};
            // A timeout and a failed poll both lead back to the stop check.
            if (poll(&p, 1, 20) <= 0)
                continue;
            unsigned char bytes[256];
            ssize_t const n = read(m_Fd, bytes, sizeof bytes);
            // A read may hold part of a request or more than one; the bytes are passed on as they
            // come, and finding the frames is left to the protocol.
            if (n > 0)
                m_Protocol.IOReceiveData(0, nullptr, static_cast<unsigned int>(n), bytes);
        }
    }

    int m_Fd;
    uint8_t m_Format;
    CommProtocolMelsecSerialSlave m_Protocol;
    // Guards the memory and the three logs; mutable so that the const getters can lock it.
    mutable std::mutex m_Mutex;
    std::map<std::string, uint16_t> m_Memory;
    std::vector<std::string> m_BitWrites;
    std::vector<std::string> m_Commands;
    std::vector<std::string> m_Frames;
    // Atomic because the test thread changes it while the worker reads it, and the setter takes no
    // lock.
    std::atomic<bool> m_bAnswers3C{true};
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

} // namespace melsec_test
