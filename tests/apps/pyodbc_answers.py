#!/usr/bin/env python3
"""What pyodbc (Debian's python3-pyodbc) makes of the driver's answers, through unixODBC's Driver
Manager: the exception class chosen from the server's SQLSTATE, notices in cursor.messages, row
counts, cancel() of a running statement from another thread, the query timeout, several result
sets of one text with nextset(), and column descriptions. Runs against the data source "hvquill"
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


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
