/*
 * Checks the driver's information answers. GetInfo writes each table entry into an application
 * buffer in the size and shape of its kind, refuses types the table lacks, cuts text to short
 * buffers while still reporting the full length, and takes server and user text from its
 * arguments. GuardedBuffer surrounds every write with guard bytes, so any store past the reported
 * size, or any store on failure, shows up. GetFunctions is checked against the FunctionRanges
 * table, both one identifier at a time and as the whole flag array. CopyTextAllowingSpecialSizes
 * is checked against every size class, and a FrameTest fixture checks the trace lines each call
 * writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/driver_info.h"
#include "frame_test.h"
#include "types/buffer_copy.h"

using quill::InfoAnswer;
using quill::InfoKind;

namespace {

// Fill value for untouched bytes: any byte that differs after a call was written by the code under
// test.
constexpr unsigned char kGuard = 0xAB;
// A length no answer can produce, so a test can tell that GetInfo left the length output alone.
constexpr SQLSMALLINT kLengthUntouched = -777;
// Passed as the connection's server and user settings; ExpectedText uses them instead of the table
// text for the two kinds whose answer comes from the connection.
constexpr char kHost[] = "db.example.org";
constexpr char kUser[] = "alice";

// An application buffer with guard bytes on both sides; the payload starts at an odd address so
// that numeric stores must not assume alignment.
struct GuardedBuffer {
    // The payload starts at offset 7, and its 64 bytes of room exceed the 40-byte size the tests
    // pass. A write past the declared size therefore still lands on bytes that GuardsIntact
    // checks, inside the array.
    static constexpr size_t kFront = 7, kRoom = 64, kBack = 16;
    unsigned char bytes[kFront + kRoom + kBack];
    GuardedBuffer() { std::memset(bytes, kGuard, sizeof bytes); }
    unsigned char* Payload() { return bytes + kFront; }
    // True when every byte outside [kFront, kFront + written) still holds the guard.
    bool GuardsIntact(size_t written) const {
        for (size_t i = 0; i < sizeof bytes; ++i) {
            // Only the first `written` payload bytes may differ; written 0 demands that the whole
            // array is untouched, as after a failed call.
            if ((i < kFront || i >= kFront + written) && bytes[i] != kGuard) return false;
        }
        return true;
    }
};

// The ODBC 3 types answered, beyond the ODBC 2 range of 0..114 (less 3, 4, 5, 10 and 76, which
// the Driver Manager answers itself).
bool Answered(unsigned type) {
    // These identifiers are sparse, so they are listed one by one, and membership is the only test
    // made on them.
    static const unsigned kOdbc3[] = {
        116, 118, 119, 120, 121, 122, 125, 126, 144,   145,   146,   147,   148,   149,   150,
        151, 152, 153, 154, 167, 168, 169, 172, 10000, 10001, 10002, 10003, 10004, 10005, 10021};
    // Worked: type 6 passes this branch and is answered, 76 is excluded here, and 115 falls
    // through to the lookup and is unanswered because kOdbc3 does not hold it.
    if (type <= 114) return type != 3 && type != 4 && type != 5 && type != 10 && type != 76;
    return std::find(std::begin(kOdbc3), std::end(kOdbc3), type) != std::end(kOdbc3);
}

// The connection-derived kinds ignore the table's text field and expect the arguments given to
// GetInfo.
std::string ExpectedText(const InfoAnswer& a) {
    if (a.kind == InfoKind::kServerHost) return kHost;
    if (a.kind == InfoKind::kUserName) return kUser;
    return a.text;
}

}  // namespace

// Each entry is fetched into a 40-byte room. The length must match its kind: the text length
// without terminator, 2 for a word, 4 for a dword, or 0 for empty. The guards show that nothing
// was stored beyond that.
TEST(GetInfo, EveryAnsweredTypeWritesItsKindSizeAndValue) {
    for (const InfoAnswer& a : quill::InfoAnswers()) {
        SCOPED_TRACE(a.infoType);
        GuardedBuffer buffer;
        SQLSMALLINT length = kLengthUntouched;
        ASSERT_EQ(quill::GetInfo(kHost, kUser, a.infoType, buffer.Payload(), 40, &length),
                  SQL_SUCCESS);
        switch (a.kind) {
            case InfoKind::kText:
            case InfoKind::kServerHost:
            case InfoKind::kUserName: {
                const std::string text = ExpectedText(a);
                EXPECT_EQ(length, static_cast<SQLSMALLINT>(text.size()));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Payload())), text);
                // The extra byte is the terminator; anything past it must still be guard bytes.
                EXPECT_TRUE(buffer.GuardsIntact(text.size() + 1));
                break;
            }
            case InfoKind::kWord: {
                // memcpy reads the value without assuming the payload is aligned.
                uint16_t value;
                std::memcpy(&value, buffer.Payload(), sizeof value);
                EXPECT_EQ(length, 2);
                EXPECT_EQ(value, a.number);
                EXPECT_TRUE(buffer.GuardsIntact(2));
                break;
            }
            case InfoKind::kDword: {
                uint32_t value;
                std::memcpy(&value, buffer.Payload(), sizeof value);
                EXPECT_EQ(length, 4);
                EXPECT_EQ(value, a.number);
                EXPECT_TRUE(buffer.GuardsIntact(4));
                break;
            }
            case InfoKind::kEmpty:
                EXPECT_EQ(length, 0);
                EXPECT_EQ(buffer.Payload()[0], 0);  // an empty text
                EXPECT_TRUE(buffer.GuardsIntact(1));
                break;
        }

        // A null output buffer still reports the full length and writes nothing.
        SQLSMALLINT nullLength = kLengthUntouched;
        ASSERT_EQ(quill::GetInfo(kHost, kUser, a.infoType, nullptr, 40, &nullLength), SQL_SUCCESS);
        // The length reported without a buffer must equal the one reported with a buffer, so the
        // size never depends on where the answer goes.
        EXPECT_EQ(nullLength, length);
        // A null length pointer is allowed.
        EXPECT_EQ(quill::GetInfo(kHost, kUser, a.infoType, nullptr, 40, nullptr), SQL_SUCCESS);
    }
}

// The sweep covers 0..400, the 10000 block and 0xFFFF. For every type Answered rejects,
// FindInfoAnswer must give null and GetInfo must return SQL_ERROR, leaving the length and all
// buffer bytes as they were.
TEST(GetInfo, UnansweredTypesFailAndLeaveBuffersAlone) {
    std::vector<unsigned> types;
    for (unsigned type = 0; type <= 400; ++type) types.push_back(type);
    for (unsigned type = 10000; type <= 10030; ++type) types.push_back(type);
    types.push_back(0xFFFF);
    size_t answered = 0;
    for (unsigned type : types) {
        SCOPED_TRACE(type);
        const auto infoType = static_cast<SQLUSMALLINT>(type);
        EXPECT_EQ(quill::FindInfoAnswer(infoType) != nullptr, Answered(type));
        if (Answered(type)) {
            ++answered;
            continue;
        }
        GuardedBuffer buffer;
        SQLSMALLINT length = kLengthUntouched;
        EXPECT_EQ(quill::GetInfo(kHost, kUser, infoType, buffer.Payload(), 40, &length), SQL_ERROR);
        EXPECT_EQ(length, kLengthUntouched);
        EXPECT_TRUE(buffer.GuardsIntact(0));
    }
    // Each swept type is counted at most once, so this equality also fails if the table has two
    // entries for one type or an entry outside the swept ranges.
    EXPECT_EQ(answered, quill::InfoAnswers().size());
}

// Numbers an application compares against, most of them bit masks the table builds from flags.
TEST(GetInfo, DocumentedNumbers) {
    struct Case {
        SQLUSMALLINT type;
        InfoKind kind;
        uint32_t number;
    };
    const Case cases[] = {
        {SQL_ACTIVE_CONNECTIONS, InfoKind::kWord, 128},
        {SQL_FETCH_DIRECTION, InfoKind::kDword, 63},  // every direction
        {SQL_DEFAULT_TXN_ISOLATION, InfoKind::kDword, 2},
        {SQL_IDENTIFIER_CASE, InfoKind::kWord, 2},
        {SQL_SCROLL_CONCURRENCY, InfoKind::kDword, 3},
        {SQL_SCROLL_OPTIONS, InfoKind::kDword, 17},  // forward-only, static
        // every string function of ODBC 2 but DIFFERENCE and SOUNDEX
        {SQL_STRING_FUNCTIONS, InfoKind::kDword, 0x57FFF},
        {SQL_CONVERT_FUNCTIONS, InfoKind::kDword, 0},
        {SQL_POS_OPERATIONS, InfoKind::kDword, 12},
        {SQL_POSITIONED_STATEMENTS, InfoKind::kDword, 7},
        {SQL_GETDATA_EXTENSIONS, InfoKind::kDword, 15},
        {SQL_STATIC_SENSITIVITY, InfoKind::kDword, 0},
        {SQL_NULL_COLLATION, InfoKind::kWord, 4},
        {SQL_ALTER_TABLE, InfoKind::kDword, 3},
        {SQL_QUOTED_IDENTIFIER_CASE, InfoKind::kWord, 3},
        {SQL_SUBQUERIES, InfoKind::kDword, 15},
        {SQL_UNION, InfoKind::kDword, 3},
        {SQL_MAX_ROW_SIZE, InfoKind::kDword, 100000},
        {SQL_MAX_STATEMENT_LEN, InfoKind::kDword, 65536},
    };
    // Kind and number are checked on the table entry itself, so a word stored as a dword fails
    // even when its value fits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const InfoAnswer* a = quill::FindInfoAnswer(c.type);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->number, c.number);
    }
    // The nineteen conversion types: no conversions offered, as 32-bit zeros, one trace line.
    for (unsigned type = SQL_CONVERT_BIGINT; type <= SQL_CONVERT_LONGVARBINARY; ++type) {
        SCOPED_TRACE(type);
        GuardedBuffer buffer;
        SQLSMALLINT length = kLengthUntouched;
        ASSERT_EQ(quill::GetInfo(kHost, kUser, static_cast<SQLUSMALLINT>(type), buffer.Payload(),
                                 40, &length),
                  SQL_SUCCESS);
        EXPECT_EQ(length, 4);
        // Comparing all four bytes with zeros checks the whole dword regardless of byte order.
        EXPECT_EQ(std::memcmp(buffer.Payload(), "\0\0\0\0", 4), 0);
        // All conversion types share this one trace text instead of tracing their own names,
        // unlike SQL_DRIVER_NAME below.
        EXPECT_STREQ(quill::FindInfoAnswer(static_cast<SQLUSMALLINT>(type))->traceLine,
                     "\tSQL_CONVERT_type");
    }
    EXPECT_STREQ(quill::FindInfoAnswer(SQL_DRIVER_NAME)->traceLine, "\tSQL_DRIVER_NAME");
}

// The driver name answer is 11 characters long. Size 5 stores four characters and a zero, size 12
// fits all 11 plus the zero and returns plain SQL_SUCCESS, SQL_NTS writes the whole text, -1
// stores only a zero, and 0 stores nothing.
TEST(GetInfo, ShortBufferCutsTextButReportsFullLength) {
    struct Case {
        SQLSMALLINT bufferSize;
        size_t written;  // bytes stored, terminator included
        const char* expected;
    };
    struct Cut : Case {
        SQLRETURN rc;  // a cut answer says so
    };
    const Cut cases[] = {
        {{5, 5, "HVQU"}, SQL_SUCCESS_WITH_INFO},   // the first four characters and a zero
        {{1, 1, ""}, SQL_SUCCESS_WITH_INFO},       // room for the zero only
        {{0, 0, nullptr}, SQL_SUCCESS_WITH_INFO},  // no room: nothing stored
        {{-1, 1, ""}, SQL_SUCCESS_WITH_INFO},     {{SQL_NTS, 12, "HVQUILL.DLL"}, SQL_SUCCESS},
        {{12, 12, "HVQUILL.DLL"}, SQL_SUCCESS},
    };
    for (const Cut& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        GuardedBuffer buffer;
        SQLSMALLINT length = kLengthUntouched;
        ASSERT_EQ(
            quill::GetInfo(kHost, kUser, SQL_DRIVER_NAME, buffer.Payload(), c.bufferSize, &length),
            c.rc);
        // The full length of 11 is reported whatever the buffer size.
        EXPECT_EQ(length, 11);
        // For size 0 the payload holds only guard bytes, so there is no text to compare.
        if (c.expected != nullptr) {
            EXPECT_STREQ(reinterpret_cast<char*>(buffer.Payload()), c.expected);
        }
        EXPECT_TRUE(buffer.GuardsIntact(c.written));
    }
}

TEST(GetInfo, ServerAndUserComeFromTheConnection) {
    char text[32];
    SQLSMALLINT length = kLengthUntouched;
    ASSERT_EQ(quill::GetInfo("pg.internal", "bob", SQL_SERVER_NAME, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "pg.internal");
    EXPECT_EQ(length, 11);
    ASSERT_EQ(quill::GetInfo("pg.internal", "bob", SQL_USER_NAME, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "bob");
    EXPECT_EQ(length, 3);
    // A connection without these settings answers empty text.
    std::memset(text, 'x', sizeof text);
    // Null settings give empty text; filling with 'x' first proves that the terminator was written
    // and not found by chance.
    ASSERT_EQ(quill::GetInfo(nullptr, nullptr, SQL_USER_NAME, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
}

// Four spare entries filled with 0x5555 sit past kAllFunctionsFlags so that an overrun of the flag
// array shows. Every identifier below 200 is then looked up in FunctionRanges. Both its array
// entry and a single-identifier call must give the exists value, or 0 when no range covers it.
TEST(GetFunctions, WalkTheRanges) {
    SQLUSMALLINT all[quill::kAllFunctionsFlags + 4];
    std::fill(std::begin(all), std::end(all), 0x5555);
    ASSERT_EQ(quill::GetFunctions(SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    for (int i = quill::kAllFunctionsFlags; i < quill::kAllFunctionsFlags + 4; ++i) {
        EXPECT_EQ(all[i], 0x5555) << "flag array overrun at " << i;
    }

    int implemented = 0;
    for (unsigned id = 0; id < 200; ++id) {
        SCOPED_TRACE(id);
        int expected = -1;  // untouched
        for (const quill::FunctionRange& r : quill::FunctionRanges()) {
            // When ranges overlap, the last covering range decides the expected value.
            if (id >= r.first && id <= r.last) expected = r.exists;
        }
        // Identifiers at or beyond the array length are checked only through the single-identifier
        // call.
        if (id < quill::kAllFunctionsFlags) {
            EXPECT_EQ(all[id], expected < 0 ? 0 : expected);
        }
        implemented += expected == 1;
        // SQL_API_ALL_FUNCTIONS asks for the whole array, so it is not asked for as a single flag.
        if (id == SQL_API_ALL_FUNCTIONS) continue;
        SQLUSMALLINT flag = 0x5555;
        ASSERT_EQ(quill::GetFunctions(static_cast<SQLUSMALLINT>(id), &flag), SQL_SUCCESS);
        EXPECT_EQ(flag, expected < 0 ? 0 : expected);
    }
    // 47 is the count of identifiers under 200 whose covering range marks them as existing.
    EXPECT_EQ(implemented, 47);

    EXPECT_EQ(all[SQL_API_SQLGETFUNCTIONS], 1);
    // SQLDescribeParam is exported and answers: reported, so the Driver Manager passes it on.
    EXPECT_EQ(all[SQL_API_SQLDESCRIBEPARAM], 1);
    EXPECT_EQ(all[SQL_API_SQLSETPOS], 1);
    // Exported or not, these are reported as not implemented.
    for (SQLUSMALLINT id : {22, 55, 56, 57, 64, 66, 67, 70, 71}) {
        SQLUSMALLINT flag = 0x5555;
        quill::GetFunctions(id, &flag);
        EXPECT_EQ(flag, 0) << id;
        EXPECT_EQ(all[id], 0) << id;
    }
    // Identifiers of no range are answered as not implemented.
    SQLUSMALLINT flag = 0x5555;
    EXPECT_EQ(quill::GetFunctions(30, &flag), SQL_SUCCESS);
    EXPECT_EQ(flag, 0);
    // A null flag pointer is accepted and still returns SQL_SUCCESS.
    EXPECT_EQ(quill::GetFunctions(SQL_API_SQLGETFUNCTIONS, nullptr), SQL_SUCCESS);
}

// Every buffer size against texts of several lengths, with guard bytes on both sides.
TEST(CopyTextAllowingSpecialSizes, SizesByLengths) {
    const std::string sources[] = {"", "a", "HVQUILL.DLL", std::string(40, 'z')};
    // The sizes cover SQL_NTS, -1, the other negatives, zero, and positives below, at and above
    // each source length plus one.
    const SQLLEN sizes[] = {SQL_NTS, -4, -2, -1, 0, 1, 2, 5, 11, 12, 13, 41, 42};
    for (const std::string& source : sources) {
        for (SQLLEN size : sizes) {
            SCOPED_TRACE(testing::Message()
                         << "source length " << source.size() << ", size " << size);
            size_t copied = 0;  // text bytes expected before the terminator
            bool terminated = true;
            // SQL_NTS copies the whole text and a terminator. A positive size keeps size-1 bytes
            // for text, so size 5 with the 11-character source copies 4. -1 stores only a
            // terminator, while zero and the other negatives store nothing.
            if (size == SQL_NTS) {
                copied = source.size();
            } else if (size > 0) {
                copied = std::min(source.size(), static_cast<size_t>(size) - 1);
            } else if (size != -1) {
                terminated = false;
            }
            GuardedBuffer buffer;
            char* destination = reinterpret_cast<char*>(buffer.Payload());
            // The return is the source length whatever was stored; the call with a null
            // destination below must return it as well.
            EXPECT_EQ(quill::CopyTextAllowingSpecialSizes(destination, source.data(), source.size(),
                                                          size),
                      source.size());
            EXPECT_EQ(std::memcmp(destination, source.data(), copied), 0);
            if (terminated) {
                EXPECT_EQ(destination[copied], '\0');
            }
            EXPECT_TRUE(buffer.GuardsIntact(terminated ? copied + 1 : 0));

            EXPECT_EQ(
                quill::CopyTextAllowingSpecialSizes(nullptr, source.data(), source.size(), size),
                source.size());
        }
    }
}

// Supplies StartTracing and TracedTexts for reading the trace lines written during a test.
class DriverInfoTrace : public quill::testing::FrameTest {};

TEST_F(DriverInfoTrace, LinesPerAnswerKind) {
    StartTracing();
    struct Case {
        SQLUSMALLINT type;
        bool withBuffer;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {SQL_DRIVER_NAME,
         true,
         {"@SQLGetInfo, fInfoType=6", "\tSQL_DRIVER_NAME", "\tReturning string result: HVQUILL.DLL",
          "\tSQL_SUCCESS"}},
        {SQL_DRIVER_NAME,
         false,
         {"@SQLGetInfo, fInfoType=6", "\tSQL_DRIVER_NAME", "\tSQL_SUCCESS"}},
        {SQL_SERVER_NAME,
         true,
         {"@SQLGetInfo, fInfoType=13", "\tSQL_SERVER_NAME",
          "\tReturning string result: db.example.org", "\tSQL_SUCCESS"}},
        {SQL_ACTIVE_CONNECTIONS,
         true,
         {"@SQLGetInfo, fInfoType=0", "\tSQL_ACTIVE_CONNECTIONS", "\tReturning WORD value: 128",
          "\tSQL_SUCCESS"}},
        {SQL_CONVERT_FLOAT,
         true,
         {"@SQLGetInfo, fInfoType=60", "\tSQL_CONVERT_type", "\tReturning DWORD value: 0",
          "\tSQL_SUCCESS"}},
        {SQL_NON_NULLABLE_COLUMNS,
         true,
         {"@SQLGetInfo, fInfoType=75", "\tSQL_NULLABLE_COLUMNS", "\tReturning WORD value: 1",
          "\tSQL_SUCCESS"}},
        {SQL_DATA_SOURCE_NAME,
         true,
         {"@SQLGetInfo, fInfoType=2", "\tSQL_DATA_SOURCE_NAME", "\tSQL_SUCCESS"}},
        // An unanswered type ends with its own line: no return-code line, no diagnostic.
        {200, true, {"@SQLGetInfo, fInfoType=200", "\tUnanswered Question for GetInfo for 200"}},
    };
    // Trace texts accumulate across calls, so each case compares only the lines added since the
    // previous one, counted by seen.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        char buffer[64];
        SQLSMALLINT length;
        // A null buffer drops the line that returns the value but keeps the entry, type and
        // return-code lines.
        quill::GetInfo(kHost, kUser, c.type, c.withBuffer ? buffer : nullptr, sizeof buffer,
                       &length);
        const std::vector<std::string> texts = TracedTexts();
        ASSERT_EQ(texts.size(), seen + c.lines.size());
        EXPECT_EQ(std::vector<std::string>(texts.begin() + seen, texts.end()), c.lines);
        seen = texts.size();
    }
    // SQLGetFunctions writes its entry line only.
    SQLUSMALLINT flag;
    quill::GetFunctions(SQL_API_SQLGETFUNCTIONS, &flag);
    const std::vector<std::string> texts = TracedTexts();
    ASSERT_EQ(texts.size(), seen + 1);
    EXPECT_EQ(texts.back(), "@SQLGetFunctions");
}
