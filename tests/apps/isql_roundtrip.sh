#!/usr/bin/env bash
# unixODBC's isql through the driver: DDL, INSERT, SELECT over every type the driver maps (NULLs,
# text up to isql's 300-character display limit, bytea, dates, times, timestamps, numeric,
# booleans), UPDATE and DELETE, with the output compared to what the server holds. Needs the
# environment of scripts/register-odbc.sh.
set -euo pipefail
table="isql_types_$$"
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT

isql -b -d'|' -c hvquill >"$actual" 2>&1 <<SQL
CREATE TABLE $table (id int4, b bool, small int2, big int8, r float4, d float8, n numeric(12,2), c char(5), v varchar(40), t text, by bytea, dt date, tm time, ts timestamp, nm name, o oid)
INSERT INTO $table VALUES (1, true, -32768, 9223372036854775807, 1.5, -2.25, -1234.56, 'abc', 'hello, world', repeat('x', 290), '\\x00ff41', '2024-02-29', '23:59:58', '2024-01-02 03:04:05.5', 'nm', 4294967295)
INSERT INTO $table (id, b) VALUES (2, false)
SELECT * FROM $table ORDER BY id
UPDATE $table SET v = 'changed', n = 0.5 WHERE id = 1
SELECT id, v, n FROM $table ORDER BY id
DELETE FROM $table WHERE id = 2
SELECT count(*) AS left_over FROM $table
DROP TABLE $table
SQL

long=$(printf 'x%.0s' $(seq 1 290))
expected="id|b|small|big|r|d|n|c|v|t|by|dt|tm|ts|nm|o
1|t|-32768|9223372036854775807|1.5|-2.25|-1234.56|abc  |hello, world|$long|00FF41|2024-02-29|23:59:58|2024-01-02 03:04:05.5|nm|4294967295
2|f||||||||||||||
id|v|n
1|changed|0.50
2||
left_over
1"

if [ "$(cat "$actual")" != "$expected" ]; then
    echo "isql output differs from what was expected:"
    diff <(echo "$expected") "$actual" || true
    exit 1
fi
echo "isql round trip: output as expected"
