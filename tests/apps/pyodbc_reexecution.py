#!/usr/bin/env python3
"""pyodbc executing one statement with parameters again and again, through unixODBC's Driver
Manager.

pyodbc prepares a statement that has parameters once; every later execute() of the same SQL
string object resets and binds the parameters again (strings as SQL_C_WCHAR, integers as
SQL_C_LONG), calls SQLExecute and describes the result again. Each such execution must cost one
exchange with the server. The count comes from the server: the session's own calls of the
extension's functions in its open transaction (pg_stat_xact_user_functions, with track_functions
set, which the test cluster lets the test role do). Runs against the data source "hvquill" of
the private configuration that scripts/register-odbc.sh writes.
"""
import os
import sys
import unittest

import pyodbc


def connect(autocommit):
    return pyodbc.connect("DSN=hvquill", autocommit=autocommit)


class PyodbcReexecution(unittest.TestCase):
    def setUp(self):
        self.table = "pyodbc_reexec_%d" % os.getpid()
        self.other = connect(autocommit=True)
        self.other.execute("DROP TABLE IF EXISTS %s" % self.table)
        self.other.execute("CREATE TABLE %s (k int, v text, n int)" % self.table)

    def tearDown(self):
        self.other.execute("DROP TABLE IF EXISTS %s" % self.table)
        self.other.close()

    def test_each_execution_is_one_exchange(self):
        conn = connect(autocommit=False)
        cur = conn.cursor()
        cur.execute("SET track_functions = 'all'")
        counting = conn.cursor()  # a statement of its own, prepared once too
        insert = "INSERT INTO %s VALUES (?, ?, ?)" % self.table
        stats = ("SELECT funcname, calls FROM pg_stat_xact_user_functions"
                 " WHERE funcname LIKE ?")

        def calls():
            return dict(counting.execute(stats, "ZePQsupp%").fetchall())

        cur.execute(insert, "0", "v0", 0)  # prepared once, in the open transaction
        calls()  # the count's own statement prepared and described before counting
        before = calls()
        executions = 20
        for i in range(1, executions + 1):
            cur.execute(insert, str(i), "v%d" % i, i)
        after = calls()
        made = {name: after.get(name, 0) - before.get(name, 0) for name in after}
        # The reading of the counts before the loop adds its own execution.
        self.assertEqual(made.get("ZePQsupp_StmtExecute"), executions + 1, made)
        for name in ("ZePQsupp_StmtPrepare", "ZePQsupp_StmtDescribe", "ZePQsupp_StmtAlloc"):
            self.assertEqual(made.get(name, 0), 0, "%s: %s" % (name, made))
        conn.commit()
        cur.execute("RESET track_functions")
        conn.commit()
        count, total = self.other.execute(
            "SELECT count(*), sum(n) FROM %s" % self.table).fetchone()
        self.assertEqual((count, total), (executions + 1, executions * (executions + 1) // 2))
        conn.close()

    def test_a_table_altered_elsewhere_is_described_again(self):
        conn = connect(autocommit=True)
        cur = conn.cursor()
        self.other.execute("INSERT INTO %s VALUES (1, 'vee', 3)" % self.table)
        select = "SELECT * FROM %s WHERE k = ?" % self.table

        def row_by_name():
            row = cur.execute(select, 1).fetchone()
            return {d[0]: value for d, value in zip(cur.description, row)}

        self.assertEqual(row_by_name(), {"k": 1, "v": "vee", "n": 3})
        self.other.execute("ALTER TABLE %s DROP COLUMN v" % self.table)
        self.other.execute("ALTER TABLE %s ADD COLUMN v numeric(4,1) DEFAULT 2.5" % self.table)
        got = row_by_name()
        self.assertEqual([d[0] for d in cur.description], ["k", "n", "v"])
        self.assertEqual(got["n"], 3)
        self.assertEqual(float(got["v"]), 2.5)
        conn.close()


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
