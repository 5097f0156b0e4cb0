#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace quill {

// Decimal text and ODBC's SQL_NUMERIC_STRUCT: a sign (1 positive, 0 negative), a scale (digits
// after the point; negative for zeros before it) and the value's digits as a 128-bit unsigned
// integer, least significant byte first.

enum class NumericParse {
    kOk,
    kFractionDropped,  // digits after the point beyond what the structure holds were dropped
    kOutOfRange,       // more than 38 digits before the point: nothing written
    kInvalid,          // not a decimal number (NaN and the infinities included)
};

// The number written as decimal text (surrounding white space, a sign, digits with at most one
// point, an optional exponent) into `out`, exactly, with the text's own scale: precision is the
// number of digits kept (at least 1), scale those after the point. At most 38 digits are kept;
// fraction digits beyond them are dropped.
NumericParse ParseNumericStruct(std::string_view text, SQL_NUMERIC_STRUCT& out);

// The structure's value as decimal text: "-" when negative, the digits, a point before the last
// `scale` digits (zeros appended for a negative scale). False when the sign is neither 0 nor 1.
bool NumericStructText(const SQL_NUMERIC_STRUCT& value, std::string& text);

}  // namespace quill
