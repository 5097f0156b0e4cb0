#!/usr/bin/env python3
"""What pyodbc (Debian's python3-pyodbc) makes of the driver's answers, through unixODBC's Driver
Manager: the exception class chosen from the server's SQLSTATE, notices in cursor.messages, row
counts, cancel() of a running statement from another thread, and several result sets of one
text with nextset(). (pyodbc's query timeout is a connection attribute that the Driver Manager
refuses for an ODBC 2 driver; the statement option behind it is tested through C and Perl.) Runs against the data source "hvquill"
of the private configuration that scripts/register-odbc.sh writes.
"""
import decimal
import os
import sys
import threading
import time
import unittest

import pyodbc


def connect(autocommit=True):
    return pyodbc.connect("DSN=hvquill", autocommit=autocommit)


class PyodbcAnswers(unittest.TestCase):
    def setUp(self):
        self.conn = connect()
        self.table = "pyodbc_answers_%d" % os.getpid()
        self.conn.execute("DROP TABLE IF EXISTS %s" % self.table)
        self.conn.execute("CREATE TABLE %s (k int PRIMARY KEY, v text)" % self.table)

    def tearDown(self):
        self.conn.close()
        with connect() as conn:
            conn.execute("DROP TABLE IF EXISTS %s" % self.table)

    def test_server_states_choose_the_exception(self):
        self.conn.execute("INSERT INTO %s VALUES (1, 'a')" % self.table)
        with self.assertRaises(pyodbc.IntegrityError) as caught:
            self.conn.execute("INSERT INTO %s VALUES (1, 'b')" % self.table)
        self.assertEqual(caught.exception.args[0], "23505")
        self.assertIn("duplicate key value", caught.exception.args[1])
        with self.assertRaises(pyodbc.ProgrammingError) as caught:
            self.conn.execute("SELEC 1")
        self.assertEqual(caught.exception.args[0], "42601")
        with self.assertRaises(pyodbc.DataError) as caught:
            self.conn.execute("SELECT 1/0")
        self.assertEqual(caught.exception.args[0], "22012")
        # The connection goes on after each failure.
        self.assertEqual(self.conn.execute("SELECT count(*) FROM %s" % self.table).fetchval(), 1)

    def test_notices_in_cursor_messages(self):
        cursor = self.conn.cursor()
        cursor.execute("DO $$BEGIN RAISE NOTICE 'hello %', 42; END$$")
        self.assertEqual(len(cursor.messages), 1)
        self.assertIn("[01000]", cursor.messages[0][0])
        self.assertIn("hello 42", cursor.messages[0][1])
        cursor.execute("DO $$BEGIN RAISE WARNING 'careful'; END$$")
        self.assertIn("careful", cursor.messages[0][1])
        cursor.execute("SELECT 1")
        self.assertEqual(cursor.messages, [])

    def test_row_counts(self):
        cursor = self.conn.cursor()
        cursor.execute("INSERT INTO %s SELECT g, 'x' FROM generate_series(1, 5) g" % self.table)
        self.assertEqual(cursor.rowcount, 5)
        cursor.execute("SELECT k FROM %s" % self.table)
        self.assertEqual(cursor.rowcount, 5)
        conn = connect(autocommit=False)
        try:
            # In a transaction the rows come from a cursor and are not counted ahead.
            cursor = conn.execute("SELECT k FROM %s" % self.table)
            self.assertEqual(cursor.rowcount, -1)
            self.assertEqual(len(cursor.fetchall()), 5)
            conn.rollback()
        finally:
            conn.close()

    def test_cancel_from_another_thread(self):
        cursor = self.conn.cursor()
        caught = []

        def run():
            try:
                cursor.execute("SELECT pg_sleep(30)")
            except pyodbc.Error as error:
                caught.append(error)

        runner = threading.Thread(target=run)
        start = time.monotonic()
        runner.start()
        time.sleep(0.3)
        cursor.cancel()
        runner.join(20)
        self.assertFalse(runner.is_alive())
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(len(caught), 1)
        # pyodbc has no class of its own for "HY008" (operation cancelled).
        self.assertIsInstance(caught[0], pyodbc.Error)
        self.assertEqual(caught[0].args[0], "HY008")
        # The cursor and its connection go on.
        self.assertEqual(cursor.execute("SELECT 41 + 1").fetchval(), 42)

    def test_several_result_sets_with_nextset(self):
        cursor = self.conn.cursor()
        cursor.execute("INSERT INTO %s SELECT g, 'v' || g FROM generate_series(1, 3) g; "
                       "SELECT k, v FROM %s ORDER BY k; SELECT 'done' AS state"
                       % (self.table, self.table))
        self.assertEqual(cursor.rowcount, 3)
        self.assertIsNone(cursor.description)
        self.assertTrue(cursor.nextset())
        self.assertEqual([d[0] for d in cursor.description], ["k", "v"])
        self.assertEqual([tuple(r) for r in cursor.fetchall()], [(1, "v1"), (2, "v2"), (3, "v3")])
        self.assertEqual(cursor.rowcount, 3)
        self.assertTrue(cursor.nextset())
        self.assertEqual(cursor.fetchone()[0], "done")
        self.assertFalse(cursor.nextset())
        # A failing statement undoes the whole text.
        with self.assertRaises(pyodbc.IntegrityError):
            cursor.execute("INSERT INTO %s VALUES (10, 'x'); INSERT INTO %s VALUES (1, 'dup')"
                           % (self.table, self.table))
        self.assertEqual(cursor.execute("SELECT count(*) FROM %s" % self.table).fetchval(), 3)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
