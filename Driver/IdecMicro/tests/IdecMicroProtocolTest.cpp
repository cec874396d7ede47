// The texts of the PLC's error codes and the CPU names of its status reply.
#include "IdecMicroDeviceErrors.h"
#include "IdecMicroDeviceIdentity.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

// The two classes share a number range but not their texts: code 3 is "Command error" as a NAK and
// "Unknown error" as an NG, so the table marks each row with its class.
TEST(IdecMicroDeviceErrors, TextOfEachCode)
{
    struct Row {
        bool nak;
        uint8_t code;
        char const* text;
    };
    Row const rows[] = {
        {true, 0, "NAK Error 0 - BCC Error"},
        {true, 1, "NAK Error 1 - Frame error"},
        {true, 2, "NAK Error 2 - Data send/receive error"},
        {true, 3, "NAK Error 3 - Command error"},
        {true, 4, "NAK Error 4 - Procedure/data quantity error"},
        {true, 255, "NAK Error 255 - Unknown error"},
        {false, 6, "Error 6 - Data range error"},
        {false, 8, "Error 8 - Calendar/clock data error"},
        {false, 10, "Error 10 - Data error"},
        {false, 3, "Error 3 - Unknown error"},
    };
    // The text is built by the class the row asks for, and the numeric code must come back
    // unchanged even when it has no text of its own, as with 255.
    for (Row const& row : rows) {
        std::string text;
        if (row.nak) {
            CIdecMicroDeviceErrorNAK const error(row.code);
            error.GetErrorText(text);
            EXPECT_EQ(error.GetErrorCode(), row.code);
        } else {
            CIdecMicroDeviceErrorNG const error(row.code);
            error.GetErrorText(text);
            EXPECT_EQ(error.GetErrorCode(), row.code);
        }
        EXPECT_EQ(text, row.text);
    }
}

// 5 bytes of status data are a Micro3 (type in hex at offset 3), 40 bytes a
// MicroSmart (type in the digit at offset 3), other lengths no known CPU.
TEST(IdecMicroDeviceIdentity, CPUNameFromTheStatusReply)
{
    // The family follows from the data length alone: 1 for 5 bytes, 2 for 40 bytes, 0 for the
    // rest. The name can still be "Unknown" within a known family.
    struct Row {
        std::string data;
        uint32_t family;
        char const* name;
    };
    // Three zeros, the type digit and 36 zeros make 40 characters, with the type at offset 3.
    auto smart = [](char type) { return std::string("000") + type + std::string(36, '0'); };
    // For a Micro3, offsets 3 and 4 form one hex number: "0A" is 10 and "12" is 18, and both mean
    // 16 I/O.
    Row const rows[] = {
        {"00001", 1, "Idec Micro3 10 I/O"},
        {"00011", 1, "Idec Micro3 10 I/O"},
        {"00002", 1, "Idec Micro3 16 I/O"},
        {"0000A", 1, "Idec Micro3 16 I/O"},
        {"00012", 1, "Idec Micro3 16 I/O"},
        {"00004", 1, "Idec Micro3 24 I/O"},
        {"00014", 1, "Idec Micro3 24 I/O"},
        {"00003", 1, "Unknown"},
        {smart('0'), 2, "Idec MicroSmart 10 I/O"},
        {smart('1'), 2, "Idec MicroSmart 16 I/O"},
        {smart('2'), 2, "Idec MicroSmart 20 I/O"},
        {smart('6'), 2, "Idec MicroSmart 20 I/O"},
        {smart('3'), 2, "Idec MicroSmart 24 I/O"},
        {smart('4'), 2, "Idec MicroSmart 40 I/O"},
        {smart('5'), 2, "Unknown"},
        {"0000", 0, "Unknown"},
        {"000000", 0, "Unknown"},
    };
    for (Row const& row : rows) {
        CIdecMicroDeviceIdentity identity;
        // The span covers just the characters without the string's terminating null, since one
        // byte more would change the length and so the family.
        identity.ProcessRSCommandResponse(
            std::span<uint8_t const>(reinterpret_cast<uint8_t const*>(row.data.data()), row.data.size()));
        EXPECT_EQ(identity.GetCPUFamily(), row.family) << row.data;
        EXPECT_STREQ(identity.GetCPUModelTypeName(), row.name) << row.data;
    }
    // A '1' at offset 0 reports a stopped CPU; the rest of "10002" is the ordinary 16 I/O status.
    // After the reset the model name must be gone too.
    CIdecMicroDeviceIdentity identity;
    std::string const stopped = "10002";
    identity.ProcessRSCommandResponse(
        std::span<uint8_t const>(reinterpret_cast<uint8_t const*>(stopped.data()), stopped.size()));
    EXPECT_FALSE(identity.IsRunning());
    identity.ResetIdentity();
    EXPECT_STREQ(identity.GetCPUModelTypeName(), "Unknown");
}

} // namespace ZV_TEST_FILE_ID
