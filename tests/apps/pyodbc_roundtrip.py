#!/usr/bin/env python3
"""An ODBC 3 application (Debian's python3-pyodbc) through unixODBC's Driver Manager.

pyodbc allocates an ODBC 3 environment, binds string parameters as SQL_C_WCHAR / SQL_WVARCHAR
and large integers as SQL_C_SBIGINT, and fetches with SQLFetch (which the Driver Manager maps to
SQLExtendedFetch for an ODBC 2 driver). Runs against the data source "hvquill" of the private
configuration that scripts/register-odbc.sh writes.
"""
import datetime
import decimal
import os
import sys
import unittest

import pyodbc


def connect(autocommit=True):
    return pyodbc.connect("DSN=hvquill", autocommit=autocommit)


class PyodbcRoundTrip(unittest.TestCase):
    def setUp(self):
        self.conn = connect()
        self.table = "pyodbc_types_%d" % os.getpid()
        self.conn.execute("DROP TABLE IF EXISTS %s" % self.table)
        self.conn.execute(
            "CREATE TABLE %s (id int4, b bool, small int2, big int8, r float4, d float8,"
            " n numeric(12,2), c char(5), v varchar(40), t text, by bytea, dt date, tm time,"
            " ts timestamp)" % self.table)

    def tearDown(self):
        self.conn.execute("DROP TABLE IF EXISTS %s" % self.table)
        self.conn.close()

    def test_parameters_in_and_every_type_out(self):
        row = (1, True, -32768, 9223372036854775807, 1.5, -2.25, decimal.Decimal("1234.56"),
               "abc", "plain text", "x" * 5000, b"\x00\x01\xff" * 10,
               datetime.date(2024, 2, 29), datetime.time(23, 59, 58),
               datetime.datetime(2024, 1, 2, 3, 4, 5))
        self.conn.execute("INSERT INTO %s VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)" % self.table, row)
        self.conn.execute("INSERT INTO %s (id) VALUES (?)" % self.table, 2)
        got = self.conn.execute("SELECT * FROM %s ORDER BY id" % self.table).fetchall()
        self.assertEqual(len(got), 2)
        first = tuple(got[0])
        self.assertEqual(first[0], 1)
        self.assertEqual(first[1], True)
        self.assertEqual(first[2], -32768)
        self.assertEqual(int(first[3]), 9223372036854775807)
        self.assertAlmostEqual(first[4], 1.5)
        self.assertAlmostEqual(first[5], -2.25)
        self.assertEqual(decimal.Decimal(str(first[6])), decimal.Decimal("1234.56"))
        self.assertEqual(first[7], "abc  ")
        self.assertEqual(first[8], "plain text")
        self.assertEqual(first[9], "x" * 5000)
        self.assertEqual(bytes(first[10]), b"\x00\x01\xff" * 10)
        self.assertEqual(first[11], datetime.date(2024, 2, 29))
        self.assertEqual(first[12], datetime.time(23, 59, 58))
        self.assertEqual(first[13], datetime.datetime(2024, 1, 2, 3, 4, 5))
        # pyodbc sizes timestamp parameters from SQLGetTypeInfo (asked for SQL_TYPE_TIMESTAMP at
        # connect): microseconds go in and come back whole.
        stamp = datetime.datetime(2024, 1, 2, 3, 4, 5, 123456)
        self.conn.execute("UPDATE %s SET ts = ? WHERE id = 2" % self.table, stamp)
        self.assertEqual(
            self.conn.execute("SELECT ts FROM %s WHERE id = 2" % self.table).fetchone()[0], stamp)
        self.conn.execute("UPDATE %s SET ts = NULL WHERE id = 2" % self.table)
        fraction = self.conn.execute(
            "SELECT '2024-01-02 03:04:05.5'::timestamp, '12:00:00.25'::time").fetchone()
        self.assertEqual(fraction[0], datetime.datetime(2024, 1, 2, 3, 4, 5, 500000))
        self.assertTrue(all(v is None for v in tuple(got[1])[1:]))

    def test_non_ascii_text_with_utf8_decoding(self):
        # The driver speaks 8-bit (UTF-8) text. pyodbc binds its parameters as UTF-16 wide
        # characters, which the driver converts; for results, the Driver Manager turns a wide read
        # into a narrow one for a driver without wide entry points and converts on its own,
        # counting bytes as characters. An application therefore reads the driver's narrow text
        # and decodes it as UTF-8, as pyodbc's documentation advises for such drivers.
        text = "vårdag ünïcode €"
        self.conn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
        self.conn.execute("INSERT INTO %s (id, v, t) VALUES (?, ?, ?)" % self.table, 1, text, text)
        got = self.conn.execute("SELECT v, t, ? FROM %s" % self.table, text).fetchone()
        self.assertEqual(tuple(got), (text, text, text))

    def test_update_rowcount_and_transactions(self):
        conn = connect(autocommit=False)
        try:
            conn.execute("INSERT INTO %s (id) VALUES (1), (2), (3)" % self.table)
            conn.rollback()
            self.assertEqual(conn.execute("SELECT count(*) FROM %s" % self.table).fetchone()[0], 0)
            conn.execute("INSERT INTO %s (id) VALUES (1), (2), (3)" % self.table)
            conn.commit()
            cursor = conn.execute("UPDATE %s SET v = ? WHERE id >= ?" % self.table, "u", 2)
            self.assertEqual(cursor.rowcount, 2)
            conn.commit()
        finally:
            conn.close()


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
