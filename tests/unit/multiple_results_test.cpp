// Cutting a text into its statements: only at the semicolons that end a statement, never inside
// quotes, comments, parentheses or a standard-SQL function body; a text of one statement is left
// whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statement/multiple_results.h"

namespace quill {
namespace {

using Parts = std::vector<std::string>;

TEST(SplitStatementsTest, CutsOnlyBetweenStatements) {
    struct Case {
        const char* text;
        Parts parts;
        sql::StringRules rules = sql::StringRules::kStandard;
    };
    const Case cases[] = {
        {"SELECT 1; SELECT 2", {"SELECT 1", " SELECT 2"}},
        {"SELECT 1;SELECT 2;", {"SELECT 1", "SELECT 2"}},
        // One statement, with or without semicolons, blanks and comments around it: not cut.
        {"SELECT 1", {}},
        {"SELECT 1;", {}},
        {"SELECT 1; -- done\n", {}},
        {";; SELECT 1 ;; /* nothing */ ;", {}},
        {"", {}},
        // Semicolons that end nothing.
        {"SELECT ';', \"a;b\", $$;$$, $t$;$t$ /* ; */ -- ;\n; SELECT 2",
         {"SELECT ';', \"a;b\", $$;$$, $t$;$t$ /* ; */ -- ;\n", " SELECT 2"}},
        {"SELECT E'\\';'; SELECT 2", {"SELECT E'\\';'", " SELECT 2"}},
        {"SELECT '\\'; SELECT 2", {"SELECT '\\'", " SELECT 2"}},
        {"SELECT 'a\\'; SELECT 2'", {}, sql::StringRules::kBackslashEscapes},
        {"CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO u VALUES (1); "
         "INSERT INTO u VALUES (2)); SELECT 1",
         {"CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO u VALUES (1); "
          "INSERT INTO u VALUES (2))",
          " SELECT 1"}},
        // A standard-SQL body holds statements of its own: the text goes whole.
        {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END; "
         "SELECT f()",
         {}},
        // BEGIN as a statement is cut like any other.
        {"BEGIN; INSERT INTO t VALUES (1); COMMIT",
         {"BEGIN", " INSERT INTO t VALUES (1)", " COMMIT"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitStatements(c.text, c.rules), c.parts) << c.text;
    }
}

}  // namespace
}  // namespace quill
