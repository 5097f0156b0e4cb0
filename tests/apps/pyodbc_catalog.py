#!/usr/bin/env python3
"""pyodbc's catalog calls (Debian's python3-pyodbc) through unixODBC's Driver Manager against the
data source "hvquill": tables, columns, keys, foreign keys across two schemas, type information,
statistics and row id columns on a small schema, with the values checked. SQLTables and
SQLColumns name their columns as ODBC 2 does (TABLE_OWNER, PRECISION, LENGTH), so those are read
by position."""
import os
import sys
import unittest

import pyodbc


class PyodbcCatalog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.conn = pyodbc.connect("DSN=hvquill", autocommit=True)
        cls.s1 = "pycat_a_%d" % os.getpid()
        cls.s2 = "pycat_b_%d" % os.getpid()
        for sql in (
                "DROP SCHEMA IF EXISTS {b} CASCADE", "DROP SCHEMA IF EXISTS {a} CASCADE",
                "CREATE SCHEMA {a}", "CREATE SCHEMA {b}",
                "CREATE TABLE {a}.customers (id int4 PRIMARY KEY, name varchar(40) NOT NULL,"
                " note text)",
                "CREATE VIEW {a}.customer_names AS SELECT name FROM {a}.customers",
                "CREATE TABLE {a}.log (line text)",
                "CREATE TABLE {b}.orders (id int8 PRIMARY KEY,"
                " customer int4 REFERENCES {a}.customers ON DELETE CASCADE)"):
            cls.conn.execute(sql.format(a=cls.s1, b=cls.s2))

    @classmethod
    def tearDownClass(cls):
        cls.conn.execute("DROP SCHEMA %s CASCADE" % cls.s2)
        cls.conn.execute("DROP SCHEMA %s CASCADE" % cls.s1)
        cls.conn.close()

    def test_tables_by_type(self):
        cursor = self.conn.cursor()
        rows = cursor.tables(schema=self.s1).fetchall()
        self.assertEqual([(r[1], r.table_name, r.table_type) for r in rows],
                         [(self.s1, "customers", "TABLE"), (self.s1, "log", "TABLE")])
        rows = cursor.tables(schema=self.s1, tableType="VIEW").fetchall()
        self.assertEqual([r.table_name for r in rows], ["customer_names"])
        rows = cursor.tables(table="cust%", schema=self.s1, tableType="TABLE,VIEW").fetchall()
        self.assertEqual([r.table_name for r in rows], ["customer_names", "customers"])
        self.assertEqual(cursor.tables(table="x' OR 't'='t", schema=self.s1).fetchall(), [])

    def test_columns(self):
        rows = self.conn.cursor().columns(table="customers", schema=self.s1).fetchall()
        self.assertEqual([(r.column_name, r.data_type, r.type_name, r.nullable) for r in rows],
                         [("id", 4, "int4", 0), ("name", 12, "varchar", 0), ("note", -1, "text", 1)])
        self.assertEqual((rows[0][6], rows[0][7]), (10, 4))
        self.assertTrue(all(r[7] >= 0 and r.remarks is None for r in rows))

    def test_keys(self):
        cursor = self.conn.cursor()
        rows = cursor.primaryKeys("customers", schema=self.s1).fetchall()
        self.assertEqual([(r.column_name, r.key_seq) for r in rows], [("id", 1)])
        self.assertEqual(cursor.primaryKeys("customer%", schema=self.s1).fetchall(), [])
        self.assertEqual(cursor.primaryKeys("log", schema=self.s1).fetchall(), [])
        rows = cursor.foreignKeys(table="customers", schema=self.s1).fetchall()
        self.assertEqual(
            [(r.pktable_schem, r.pktable_name, r.pkcolumn_name, r.fktable_schem, r.fktable_name,
              r.fkcolumn_name, r.key_seq, r.delete_rule) for r in rows],
            [(self.s1, "customers", "id", self.s2, "orders", "customer", 1, 0)])
        rows = cursor.foreignKeys(foreignTable="orders", foreignSchema=self.s2).fetchall()
        self.assertEqual([r.pktable_name for r in rows], ["customers"])

    def test_type_info(self):
        cursor = self.conn.cursor()
        rows = cursor.getTypeInfo(pyodbc.SQL_INTEGER).fetchall()
        self.assertEqual(rows[0].type_name, "int4")
        self.assertTrue(all(r.data_type == 4 for r in rows))
        rows = cursor.getTypeInfo(pyodbc.SQL_TYPE_TIMESTAMP).fetchall()
        self.assertEqual((rows[0].type_name, rows[0].column_size, rows[0].maximum_scale),
                         ("timestamp", 26, 6))
        every = cursor.getTypeInfo().fetchall()
        self.assertEqual([r.data_type for r in every], sorted(r.data_type for r in every))

    def test_statistics_and_row_id_columns(self):
        cursor = self.conn.cursor()
        cursor.statistics("customers", schema=self.s1)
        self.assertEqual(len(cursor.description), 13)
        self.assertEqual(cursor.fetchall(), [])
        rows = cursor.rowIdColumns("customers", schema=self.s1).fetchall()
        self.assertEqual([(r.column_name, r.data_type, r.type_name, r.column_size,
                           r.pseudo_column) for r in rows], [("id", 4, "int4", 10, 1)])
        rows = cursor.rowIdColumns("log", schema=self.s1).fetchall()
        self.assertEqual([(r.column_name, r.scope, r.pseudo_column) for r in rows],
                         [("ctid", 0, 2)])
        # The handle serves an ordinary query next.
        self.assertEqual(cursor.execute("SELECT 5").fetchone()[0], 5)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
