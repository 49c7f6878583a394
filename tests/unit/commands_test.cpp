// commands_test.cpp - device commands: hexadecimal text packed into a
// 32-byte command field, and a stored field shown as hexadecimal text.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "audrelay/command_hex.h"
#include "getaudrelay/command_text.h"
#include "guarded_memory.h"
#include "runtime_state.h"

using namespace audrelay;
using namespace getaudrelay;

using test_support::CapturedOutput;
using test_support::GuardedMemory;

namespace {

using Bytes = std::vector<uint8>;

// The first `n` characters of "0123456789abcdef" repeated.
std::string hexDigits(size_t n)
{
    // Appends whole 16-character blocks until at least n are held, then cuts to n, so
    // hexDigits(61) ends with 'c'.
    std::string out;
    while (out.size() < n) out += "0123456789abcdef";
    return out.substr(0, n);
}

// The first `n` bytes of 01 23 45 67 89 AB CD EF repeated: what hexDigits
// packs into.
Bytes packedDigits(size_t n)
{
    // The bytes that successive digit pairs of "0123456789abcdef" pack into; for example "ab"
    // packs into 0xAB.
    static const uint8 pattern[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    Bytes out;
    for (size_t i = 0; i < n; i++) out.push_back(pattern[i % 8]);
    return out;
}

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the reference text: each byte as two upper-case digits, high nibble first, so 0x0C gives
// "0C". It gives the expected output for fields that are full.
std::string hexText(const Bytes &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

} // namespace

TEST(Commands, Hex2intGivesTheDigitValueAndZeroForAnyOtherByte)
{
    // Every byte that is in neither digit set keeps the expected value 0. The loop below then
    // checks all 256 char values, bytes that are negative as char included.
    int expected[256] = {};
    const char *const digitSets[] = {"0123456789ABCDEF", "0123456789abcdef"};
    for (const char *set : digitSets)
        for (int v = 0; v < 16; v++) expected[static_cast<unsigned char>(set[v])] = v;
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(hex2int(static_cast<char>(b)), expected[b]) << "byte " << b;
}

// The 62-character limit leaves room for 31 bytes after the length byte in the 32-byte field.
// hexDigits(61) packs to 30 full pairs plus 0x0C from its last digit 'c'.
TEST(Commands, CovertCmdPacksDigitPairsIntoTheField)
{
    // A pair of digits fills one byte. A last unpaired digit becomes a byte of its own ("123"
    // gives 12 03, "F" gives 0F), but not when that digit is 0 ("120", "0", "000"). A non-hex
    // character counts as 0 ("gg" gives 00).
    const struct {
        std::string text;
        Bytes bytes; // the command bytes after the length byte
    } cases[] = {
        {"a1B2c3", {0xA1, 0xB2, 0xC3}},
        {"123", {0x12, 0x03}},
        {"120", {0x12}},
        {"0x12", {0x00, 0x12}},
        {"12 34", {0x12, 0x03, 0x04}},
        {"", {}},
        {"F", {0x0F}},
        {"0", {}},
        {"00", {0x00}},
        {"000", {0x00}},
        {"gg", {0x00}},
        {"zz1", {0x00, 0x01}},
        {"\xff\xff", {0x00}},
        {"ffFF", {0xFF, 0xFF}},
        // At most 62 characters count, so at most 31 bytes.
        {hexDigits(62), packedDigits(31)},
        {hexDigits(63), packedDigits(31)},
        {hexDigits(70), packedDigits(31)},
        {hexDigits(61), concat(packedDigits(30), {0x0C})},
        {hexDigits(60) + "0", packedDigits(30)},
    };
    GuardedMemory fieldMemory;
    GuardedMemory textMemory;
    ASSERT_TRUE(fieldMemory.ok() && textMemory.ok());
    for (const auto &c : cases) {
        // The field is the last 32 accessible bytes, full of old content.
        uint8 *field = reinterpret_cast<uint8 *>(fieldMemory.tail(CNT_AUD_CMD_FIELD_SIZE, 0xEE));
        const char *text = textMemory.copy(std::string_view(c.text.c_str(), c.text.size() + 1));
        // The length argument carries nothing in.
        EXPECT_EQ(covert_cmd(0xAB, field, text), 0) << "'" << c.text << "'";
        // The expected field is the length byte, then the packed bytes, then zeros up to 32 bytes.
        // So covert_cmd must clear all of the old 0xEE content, not only the bytes it packs.
        Bytes expected(CNT_AUD_CMD_FIELD_SIZE, 0);
        expected[0] = static_cast<uint8>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + 1);
        EXPECT_EQ(Bytes(field, field + CNT_AUD_CMD_FIELD_SIZE), expected) << "'" << c.text << "'";
    }
}

TEST(Commands, CommandLengthIsTheLengthByteHeldToThirtyOne)
{
    // A length byte above 31 is capped, because the field holds only 31 command bytes after it;
    // the brace initializer below zeroes the rest of the field.
    static const struct {
        uint8 lengthByte;
        int expected;
    } cases[] = {{0, 0}, {3, 3}, {31, 31}, {32, 31}, {200, 31}, {255, 31}};
    for (const auto &c : cases) {
        uint8 field[CNT_AUD_CMD_FIELD_SIZE] = {c.lengthByte};
        EXPECT_EQ(command_length(field), c.expected) << int(c.lengthByte);
    }
}

TEST(Commands, CovertCmdToStringWritesTheCommandBytesInUpperCaseHex)
{
    const Bytes full = packedDigits(31);
    const struct {
        Bytes field; // the field's first bytes; the rest holds 0xEE
        std::string expected;
    } cases[] = {
        {{0x03, 0xA1, 0xB2, 0xC3}, "A1B2C3"},
        {{0x01, 0x0C}, "0C"},
        {{0x01, 0x00}, "00"},
        {{0x02, 0xAB, 0xCD}, "ABCD"},
        {{0x00}, ""},
        {concat({31}, full), hexText(full)},
        // A length byte beyond the field shows the field's 31 bytes only.
        {concat({32}, full), hexText(full)},
        {concat({0xFF}, full), hexText(full)},
    };
    GuardedMemory memory;
    ASSERT_TRUE(memory.ok());
    for (const auto &c : cases) {
        // Every byte after the given prefix holds 0xEE, and the field ends at the guard. A printer
        // that read all 255 bytes of a 0xFF length byte would fault instead of returning.
        uint8 *field = reinterpret_cast<uint8 *>(memory.tail(CNT_AUD_CMD_FIELD_SIZE, 0xEE));
        std::copy(c.field.begin(), c.field.end(), field);
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        covert_cmd_to_string(field);
        EXPECT_EQ(out.text(), c.expected) << "length byte " << int(c.field[0]);
    }
}

TEST(Commands, TypedCommandsComeBackAsStoredBytes)
{
    // The round trip shows what packing loses: "123" comes back as "1203" and "f" as "0F", since
    // an unpaired last digit becomes a byte of its own.
    static const struct {
        const char *typed;
        const char *shown;
    } cases[] = {
        {"a1B2c3", "A1B2C3"}, {"123", "1203"}, {"0x12", "0012"}, {"", ""}, {"f", "0F"},
    };
    for (const auto &c : cases) {
        // No initializer is needed, since covert_cmd writes all 32 bytes, as the packing test
        // shows, so nothing stale reaches the printer.
        uint8 field[CNT_AUD_CMD_FIELD_SIZE];
        covert_cmd(0, field, c.typed);
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        covert_cmd_to_string(field);
        EXPECT_EQ(out.text(), c.shown) << c.typed;
    }
}
