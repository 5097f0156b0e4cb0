#!/usr/bin/env python3
"""pyodbc (Debian's python3-pyodbc) with the types it binds in ODBC 3 forms, and the server's
statement rollback, through unixODBC's Driver Manager.

With pyodbc.native_uuid a uuid.UUID goes in as SQL_C_GUID / SQL_GUID and uuid columns come out
as uuid.UUID; decimal.Decimal goes in as SQL_C_NUMERIC; a float into a money column and money
out as Decimal; json as str; bytea as bytes. With the extension's
statement rollback (ConnectOptions) an IntegrityError undoes only its statement and the
transaction commits the rest. Runs against the data source "hvquill" of the private
configuration that scripts/register-odbc.sh writes.
"""
import decimal
import os
import unittest
import uuid

import pyodbc


def connect(autocommit=True, options=None):
    text = "DSN=hvquill"
    if options:
        text += ";ConnectOptions={%s}" % options
    conn = pyodbc.connect(text, autocommit=autocommit)
    # The driver's narrow text is UTF-8; unixODBC widens it byte for byte.
    conn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
    return conn


class PyodbcTypes(unittest.TestCase):
    def setUp(self):
        pyodbc.native_uuid = True
        self.conn = connect()
        self.table = "pyodbc_apptypes_%d" % os.getpid()
        self.conn.execute("DROP TABLE IF EXISTS %s" % self.table)
        self.conn.execute(
            "CREATE TABLE %s (id int4 PRIMARY KEY, u uuid, m money, n numeric(20,4), j json,"
            " by bytea)" % self.table)

    def tearDown(self):
        self.conn.execute("DROP TABLE IF EXISTS %s" % self.table)
        self.conn.close()
        pyodbc.native_uuid = False

    def test_uuid_in_and_out(self):
        value = uuid.UUID("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")
        cur = self.conn.cursor()
        cur.execute("INSERT INTO %s (id, u) VALUES (?, ?)" % self.table, 1, value)
        cur.execute("INSERT INTO %s (id, u) VALUES (?, ?)" % self.table, 2, None)
        row = cur.execute("SELECT u, u::text FROM %s WHERE u = ?" % self.table, value).fetchone()
        self.assertIsInstance(row[0], uuid.UUID)
        self.assertEqual(row[0], value)
        self.assertEqual(row[1], str(value))
        self.assertIsNone(cur.execute("SELECT u FROM %s WHERE id = 2" % self.table).fetchval())
        self.assertEqual(cur.description[0][1], uuid.UUID)
        pyodbc.native_uuid = False
        self.assertEqual(
            cur.execute("SELECT u FROM %s WHERE id = 1" % self.table).fetchval().lower(),
            str(value))

    def test_numbers_money_json_and_bytea(self):
        cur = self.conn.cursor()
        exact = decimal.Decimal("-1234567890123456.0125")
        cur.execute("INSERT INTO %s (id, m, n, j, by) VALUES (?, ?, ?, ?, ?)" % self.table,
                    1, 100000.25, exact, '{"a": [1, 2]}', b"\x00\xffA")
        cur.execute("INSERT INTO %s (id, m) VALUES (?, ?)" % self.table, 2,
                    decimal.Decimal("12.34"))
        row = cur.execute("SELECT m, n, j, by, by::text FROM %s WHERE id = 1" % self.table).fetchone()
        self.assertEqual(row[0], decimal.Decimal("100000.25"))
        self.assertEqual(row[1], exact)
        self.assertEqual(row[2], '{"a": [1, 2]}')
        self.assertEqual(row[3], b"\x00\xffA")
        self.assertEqual(row[4], "\\x00ff41")
        self.assertEqual(
            cur.execute("SELECT m FROM %s WHERE id = 2" % self.table).fetchval(),
            decimal.Decimal("12.34"))
        # bytea stays binary; the catalog names the types the results have
        cur.execute("SELECT by FROM %s WHERE id = 1" % self.table)
        self.assertEqual([d[1] for d in cur.description], [bytearray])
        types = {c.column_name: c.data_type for c in cur.columns(table=self.table)}
        self.assertEqual(types["u"], pyodbc.SQL_GUID)
        self.assertEqual(types["m"], pyodbc.SQL_DECIMAL)
        self.assertEqual(types["j"], pyodbc.SQL_LONGVARCHAR)

    def test_statement_rollback_keeps_the_transaction(self):
        conn = connect(autocommit=False, options="options='-c hvquill.statement_rollback=on'")
        try:
            cur = conn.cursor()
            cur.execute("INSERT INTO %s (id) VALUES (1)" % self.table)
            with self.assertRaises(pyodbc.IntegrityError):
                cur.execute("INSERT INTO %s (id) VALUES (1)" % self.table)
            cur.execute("INSERT INTO %s (id) VALUES (2)" % self.table)
            conn.commit()
        finally:
            conn.close()
        ids = [r[0] for r in self.conn.execute("SELECT id FROM %s ORDER BY id" % self.table)]
        self.assertEqual(ids, [1, 2])


if __name__ == "__main__":
    unittest.main(verbosity=2)
