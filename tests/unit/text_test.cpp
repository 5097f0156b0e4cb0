/*
 * Tests the driver's text helpers. DrvString treats empty, zero-length or null input as a null
 * string whose CStr is still "", and the tests cover its copying, searching and cutting. PtrList
 * is a list of untyped pointers walked through Position handles that GetNext and GetPrev move
 * along. The row-text readers cut records and fields out of server text framed by marker bytes.
 * Str builds a std::string from Length rather than the terminator, so embedded zero bytes survive
 * the comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/text/drv_string.h"
#include "driver/text/ptr_list.h"
#include "driver/text/row_text.h"

using quill::DrvString;
using quill::PtrList;

namespace {

std::string Str(const DrvString& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

}  // namespace

TEST(DrvString, EmptyInputsGiveNullWithEmptyCStr) {
    std::vector<DrvString> nulls;
    nulls.emplace_back();
    // A zero length and a first byte of zero both give a null string, whatever length is claimed.
    nulls.emplace_back("abc", 0);
    nulls.emplace_back("", 5);
    nulls.emplace_back(static_cast<const char*>(nullptr));
    nulls.emplace_back("");
    DrvString assigned("x");
    assigned.Assign("abc", -1);
    nulls.push_back(assigned);
    DrvString assignedEmpty("x");
    assignedEmpty.Assign("");
    nulls.push_back(assignedEmpty);
    for (const DrvString& s : nulls) {
        EXPECT_TRUE(s.IsNull());
        EXPECT_EQ(s.Length(), 0);
        ASSERT_NE(s.CStr(), nullptr);
        EXPECT_STREQ(s.CStr(), "");
        EXPECT_TRUE(s.Equals(DrvString()));
        EXPECT_TRUE(s.Equals(""));
    }
}

TEST(DrvString, ConstructionAndAssignment) {
    EXPECT_EQ(Str(DrvString("abcdef", 3)), "abc");
    EXPECT_EQ(Str(DrvString("abc", -1)), "abc");
    DrvString stopped("ab\0cd", 5);  // stops copying at the zero byte, keeps the length
    EXPECT_EQ(stopped.Length(), 5);
    // Bytes after the embedded zero are zero-filled up to the kept length, and a terminator
    // follows at index 5, which is why six bytes are compared.
    EXPECT_EQ(std::memcmp(stopped.CStr(), "ab\0\0\0", 6), 0);
    DrvString s;
    s.Assign("hello", -3);  // SQL_NTS
    EXPECT_EQ(Str(s), "hello");
    s.Assign("hello", 4);
    EXPECT_EQ(Str(s), "hell");
    DrvString copy(s);
    // The copy gets its own buffer rather than sharing the source's.
    EXPECT_NE(copy.CStr(), s.CStr());
    EXPECT_TRUE(copy.Equals(s));
    EXPECT_EQ(Str(DrvString('z')), "z");
}

TEST(DrvString, AppendAndConcat) {
    DrvString a;
    // Appending a null string to a null string leaves it null rather than making an empty non-null
    // one.
    a.Append(DrvString());
    EXPECT_TRUE(a.IsNull());
    a.Append(DrvString("ab"));
    EXPECT_EQ(Str(a), "ab");
    a.Append(DrvString("cd"));
    EXPECT_EQ(Str(a), "abcd");
    EXPECT_EQ(Str(DrvString::Concat(DrvString("x"), DrvString())), "x");
    EXPECT_EQ(Str(DrvString::Concat(DrvString(), DrvString("y"))), "y");
}

TEST(DrvString, Comparisons) {
    EXPECT_TRUE(DrvString("abc").EqualsNoCase(DrvString("ABC")));
    // Case folding covers only ASCII letters; the bytes 0xE9 and 0xC9 are not matched.
    EXPECT_FALSE(DrvString("\xe9").EqualsNoCase(DrvString("\xc9")));
    EXPECT_FALSE(DrvString().EqualsNoCase(DrvString()));
    EXPECT_FALSE(DrvString("ab").Equals(DrvString("abc")));
    EXPECT_FALSE(DrvString("ab").Equals(DrvString()));
    EXPECT_TRUE(DrvString("ab").Equals("ab"));
    EXPECT_FALSE(DrvString().Equals("ab"));
}

TEST(DrvString, FindAndCut) {
    DrvString conn("Driver=x;DSN=y");
    // The result is a byte offset from the start of the string: in "Driver=x;DSN=y" the D of DSN
    // is at 9. Starting at 10 misses it and gives -1.
    EXPECT_EQ(conn.FindNoCase("dsn=", 0), 9);
    EXPECT_EQ(conn.FindNoCase("dsn=", 10), -1);
    // An empty needle gives -1 rather than a match at the start position.
    EXPECT_EQ(conn.FindNoCase("", 0), -1);
    EXPECT_EQ(DrvString("ab").FindNoCase("abc", 0), -1);
    EXPECT_EQ(DrvString().FindNoCase("a", 0), -1);
    EXPECT_EQ(conn.Find(DrvString("x;"), 0), 7);
    EXPECT_EQ(conn.Find(DrvString("X;"), 0), -1);
    EXPECT_EQ(conn.FindChar('=', 0), 6);
    // '=' sits at offsets 6 and 12. A start equal to the length, 14, finds nothing.
    EXPECT_EQ(conn.FindChar('=', 7), 12);
    EXPECT_EQ(conn.FindChar('=', 14), -1);

    DrvString abc("abcdef");
    // Mid clamps the count to the end. A start at the length or below zero gives null, and so does
    // a count of zero.
    EXPECT_EQ(Str(abc.Mid(2, 100)), "cdef");
    EXPECT_TRUE(abc.Mid(6).IsNull());
    EXPECT_TRUE(abc.Mid(-1).IsNull());
    EXPECT_EQ(Str(abc.Mid(5)), "f");
    EXPECT_TRUE(abc.Left(0).IsNull());
    EXPECT_EQ(Str(abc.Left(3)), "abc");
    EXPECT_EQ(Str(abc.Left(99)), "abcdef");
    EXPECT_TRUE(abc.Mid(2, 0).IsNull());
}

TEST(PtrList, AddRemoveIterate) {
    PtrList list;
    int a = 1, b = 2, c = 3;
    // AddHead pushes to the front, so the list reverses the order of insertion.
    list.AddHead(&a);
    list.AddHead(&b);
    list.AddHead(&c);  // order now c, b, a
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(list.GetHeadPosition()), &c);
    EXPECT_EQ(list.GetAt(list.GetTailPosition()), &a);

    // Removing the node just read while iterating.
    PtrList::Position pos = list.GetHeadPosition();
    std::vector<void*> seen;
    while (pos != nullptr) {
        // GetNext returns the item and moves pos on to the next node, so the node just read must
        // be kept in current before RemoveAt can drop it without breaking the walk.
        PtrList::Position current = pos;
        void* item = list.GetNext(pos);
        seen.push_back(item);
        if (item == &b) list.RemoveAt(current);
    }
    EXPECT_EQ(seen, (std::vector<void*>{&c, &b, &a}));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Find(&b), nullptr);
    // GetPrev walks back from the tail and sets the position to null after the head; GetNext on a
    // null position then returns nullptr.
    PtrList::Position back = list.GetTailPosition();
    EXPECT_EQ(list.GetPrev(back), &a);
    EXPECT_EQ(list.GetPrev(back), &c);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(list.GetNext(back), nullptr);

    list.RemoveAt(list.Find(&a));
    list.RemoveAt(list.Find(&c));
    // RemoveAt with a null position changes nothing and does not fail.
    list.RemoveAt(nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
}

TEST(RowText, NextMarkedRecordWalksABatch) {
    // Each record is framed by 0x01 at its start and 0x02 at its end, and the batch holds two
    // records.
    const char batch[] =
        "\x01"
        "ab"
        "\x02"
        "\x01"
        "cd"
        "\x02";
    const char* cursor = batch;
    DrvString out;
    ASSERT_TRUE(quill::NextMarkedRecord(cursor, out, true));
    EXPECT_EQ(Str(out), "ab");
    // With the last argument false the cursor stays on the record just read, so the next call
    // returns it again.
    ASSERT_TRUE(quill::NextMarkedRecord(cursor, out, false));
    EXPECT_EQ(Str(out), "cd");
    ASSERT_TRUE(quill::NextMarkedRecord(cursor, out, true));  // not advanced: cd again
    EXPECT_EQ(Str(out), "cd");
    EXPECT_FALSE(quill::NextMarkedRecord(cursor, out, true));
    // At the end of the batch the cursor becomes null and out is set to null; a further call with
    // the null cursor also returns false.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_TRUE(out.IsNull());
    EXPECT_FALSE(quill::NextMarkedRecord(cursor, out, true));

    const char unterminated[] =
        "\x01"
        "ab";
    cursor = unterminated;
    // A record with no closing 0x02 is not returned.
    EXPECT_FALSE(quill::NextMarkedRecord(cursor, out, true));
}

TEST(RowText, FieldsAndNulls) {
    // Fields are framed by 0x03 and 0x04: "x", an empty field, then the single byte 0x05. The
    // length 8 is passed explicitly.
    DrvString record(
        "\x03"
        "x"
        "\x04"
        "\x03"
        "\x04"
        "\x03"
        "\x05"
        "\x04",
        8);
    DrvString out("junk");
    // Fields are numbered from 1. An empty field succeeds but yields null, replacing the old
    // "junk".
    EXPECT_TRUE(quill::MarkedField(record, 2, out));
    EXPECT_TRUE(out.IsNull());
    EXPECT_TRUE(quill::MarkedField(record, 1, out));
    EXPECT_EQ(Str(out), "x");
    EXPECT_TRUE(quill::MarkedField(record, 3, out));
    EXPECT_EQ(Str(out), "\x05");
    // Asking past the last field fails and also clears out, as does field 0.
    EXPECT_FALSE(quill::MarkedField(record, 4, out));
    EXPECT_TRUE(out.IsNull());
    EXPECT_FALSE(quill::MarkedField(record, 0, out));

    DrvString slots[5];
    // SplitMarkedFields returns true even though the record holds only three fields for five
    // slots.
    EXPECT_TRUE(quill::SplitMarkedFields(record, 5, slots));
    EXPECT_EQ(Str(slots[0]), "x");
    EXPECT_TRUE(slots[1].IsNull());
    EXPECT_EQ(Str(slots[2]), "\x05");
    EXPECT_TRUE(slots[3].IsNull());  // the first missing field
    EXPECT_EQ(Str(slots[4]), "x");   // the walk starts again at the record's start
}
