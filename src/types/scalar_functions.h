#pragma once

// The ODBC scalar functions that {fn ...} escape clauses may name, each with the PostgreSQL
// expression that replaces it. SQLGetInfo builds its function bit masks from this table, so the
// driver advertises exactly what it translates.

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string_view>

namespace quill {

struct ScalarFunction {
    std::string_view name;  // the ODBC name, upper case (matched in any case)
    int arguments;          // how many the call must have
    // The replacement: %1 to %9 stand for the translated arguments. When they do not appear in
    // order, once each, the arguments are evaluated once in a subquery (so parameter markers
    // keep their order); such expressions cast each argument to the type they need.
    std::string_view expression;
    SQLUSMALLINT infoType;  // SQL_STRING_FUNCTIONS ... SQL_SYSTEM_FUNCTIONS
    uint32_t bit;
};

inline constexpr ScalarFunction kScalarFunctions[] = {
    // Strings. LENGTH leaves out trailing blanks; LOCATE's search string comes first.
    {"ASCII", 1, "ascii(%1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_ASCII},
    {"CHAR", 1, "chr(%1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_CHAR},
    {"CONCAT", 2, "concat(%1, %2)", SQL_STRING_FUNCTIONS, SQL_FN_STR_CONCAT},
    {"INSERT", 4,
     "overlay(CAST(%1 AS text) PLACING CAST(%4 AS text) FROM CAST(%2 AS integer) FOR "
     "CAST(%3 AS integer))",
     SQL_STRING_FUNCTIONS, SQL_FN_STR_INSERT},
    {"LCASE", 1, "lower(%1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LCASE},
    {"LEFT", 2, "left(%1, %2)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LEFT},
    {"LENGTH", 1, "char_length(rtrim(%1))", SQL_STRING_FUNCTIONS, SQL_FN_STR_LENGTH},
    {"LOCATE", 2, "position(%1 IN %2)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LOCATE_2},
    {"LOCATE", 3,
     "CASE position(CAST(%1 AS text) IN substr(CAST(%2 AS text), CAST(%3 AS integer))) WHEN 0 "
     "THEN 0 ELSE position(CAST(%1 AS text) IN substr(CAST(%2 AS text), CAST(%3 AS integer))) + "
     "CAST(%3 AS integer) - 1 END",
     SQL_STRING_FUNCTIONS, SQL_FN_STR_LOCATE},
    {"LTRIM", 1, "ltrim(%1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LTRIM},
    {"REPEAT", 2, "repeat(%1, %2)", SQL_STRING_FUNCTIONS, SQL_FN_STR_REPEAT},
    {"REPLACE", 3, "replace(%1, %2, %3)", SQL_STRING_FUNCTIONS, SQL_FN_STR_REPLACE},
    {"RIGHT", 2, "right(%1, %2)", SQL_STRING_FUNCTIONS, SQL_FN_STR_RIGHT},
    {"RTRIM", 1, "rtrim(%1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_RTRIM},
    {"SPACE", 1, "repeat(' ', %1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_SPACE},
    {"SUBSTRING", 3, "substr(%1, %2, %3)", SQL_STRING_FUNCTIONS, SQL_FN_STR_SUBSTRING},
    {"UCASE", 1, "upper(%1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_UCASE},

    // Numbers. LOG is the natural logarithm; ATAN2 takes x before y; ROUND and TRUNCATE work on
    // any number by way of numeric.
    {"ABS", 1, "abs(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ABS},
    {"ACOS", 1, "acos(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ACOS},
    {"ASIN", 1, "asin(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ASIN},
    {"ATAN", 1, "atan(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ATAN},
    {"ATAN2", 2, "atan2(CAST(%2 AS double precision), CAST(%1 AS double precision))",
     SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ATAN2},
    {"CEILING", 1, "ceiling(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_CEILING},
    {"COS", 1, "cos(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_COS},
    {"COT", 1, "cot(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_COT},
    {"DEGREES", 1, "degrees(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_DEGREES},
    {"EXP", 1, "exp(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_EXP},
    {"FLOOR", 1, "floor(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_FLOOR},
    {"LOG", 1, "ln(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_LOG},
    {"LOG10", 1, "log(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_LOG10},
    {"MOD", 2, "mod(%1, %2)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_MOD},
    {"PI", 0, "pi()", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_PI},
    {"POWER", 2, "power(%1, %2)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_POWER},
    {"RADIANS", 1, "radians(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_RADIANS},
    {"ROUND", 2, "round(CAST(%1 AS numeric), %2)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ROUND},
    {"SIGN", 1, "sign(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SIGN},
    {"SIN", 1, "sin(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SIN},
    {"SQRT", 1, "sqrt(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SQRT},
    {"TAN", 1, "tan(%1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_TAN},
    {"TRUNCATE", 2, "trunc(CAST(%1 AS numeric), %2)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_TRUNCATE},

    // Dates and times, as values without a time zone. Day and month names are English;
    // DAYOFWEEK counts from Sunday = 1; WEEK counts weeks from January 1st.
    {"CURDATE", 0, "current_date", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURDATE},
    {"CURTIME", 0, "localtime(0)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURTIME},
    {"NOW", 0, "localtimestamp", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_NOW},
    {"DAYNAME", 1, "rtrim(to_char(CAST(%1 AS date), 'Day'))", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_DAYNAME},
    {"MONTHNAME", 1, "rtrim(to_char(CAST(%1 AS date), 'Month'))", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_MONTHNAME},
    {"DAYOFMONTH", 1, "CAST(EXTRACT(DAY FROM CAST(%1 AS date)) AS integer)", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_DAYOFMONTH},
    {"DAYOFWEEK", 1, "CAST(EXTRACT(DOW FROM CAST(%1 AS date)) AS integer) + 1",
     SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFWEEK},
    {"DAYOFYEAR", 1, "CAST(EXTRACT(DOY FROM CAST(%1 AS date)) AS integer)", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_DAYOFYEAR},
    {"MONTH", 1, "CAST(EXTRACT(MONTH FROM CAST(%1 AS date)) AS integer)", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_MONTH},
    {"QUARTER", 1, "CAST(EXTRACT(QUARTER FROM CAST(%1 AS date)) AS integer)",
     SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_QUARTER},
    {"WEEK", 1, "CAST(to_char(CAST(%1 AS date), 'WW') AS integer)", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_WEEK},
    {"YEAR", 1, "CAST(EXTRACT(YEAR FROM CAST(%1 AS date)) AS integer)", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_YEAR},
    {"HOUR", 1, "CAST(EXTRACT(HOUR FROM CAST(%1 AS time)) AS integer)", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_HOUR},
    {"MINUTE", 1, "CAST(EXTRACT(MINUTE FROM CAST(%1 AS time)) AS integer)", SQL_TIMEDATE_FUNCTIONS,
     SQL_FN_TD_MINUTE},
    {"SECOND", 1, "CAST(floor(EXTRACT(SECOND FROM CAST(%1 AS time))) AS integer)",
     SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_SECOND},

    // The session.
    {"DATABASE", 0, "current_database()", SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_DBNAME},
    {"IFNULL", 2, "coalesce(%1, %2)", SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_IFNULL},
    {"USER", 0, "current_user", SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME},
};

// The bits SQLGetInfo reports for one of the function info types.
constexpr uint32_t TranslatedFunctions(SQLUSMALLINT infoType) {
    uint32_t mask = 0;
    for (const ScalarFunction& f : kScalarFunctions) {
        if (f.infoType == infoType) mask |= f.bit;
    }
    return mask;
}

}  // namespace quill
