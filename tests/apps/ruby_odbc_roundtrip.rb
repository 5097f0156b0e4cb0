#!/usr/bin/env ruby
# Ruby's odbc binding (Debian's ruby-odbc) through unixODBC's Driver Manager: a table made,
# rows inserted through a prepared statement with parameters, a query with parameters read row
# by row and as a whole, column descriptions, a failed statement's error, and the row count of
# an update. Runs against the data source "hvquill" of the private configuration that
# scripts/register-odbc.sh writes; exits non-zero on the first difference.
require 'odbc'

def check(what, got, expected)
  return if got == expected
  warn "#{what}: got #{got.inspect}, expected #{expected.inspect}"
  exit 1
end

table = "ruby_odbc_#{Process.pid}"
db = ODBC.connect('hvquill')
begin
  db.do("DROP TABLE IF EXISTS #{table}")
  db.do("CREATE TABLE #{table} (id int4, name varchar(40), amount numeric(10,2), born date)")

  insert = db.prepare("INSERT INTO #{table} VALUES (?, ?, ?, ?)")
  [[1, 'one', '1.50', '2024-02-29'], [2, 'twö', '-2.25', nil], [3, nil, '0.00', '1999-12-31']]
    .each { |row| insert.execute(*row) }
  insert.drop

  query = db.run("SELECT id, name, amount, born FROM #{table} WHERE id >= ? AND name <> ? ORDER BY id",
                 1, 'nobody')
  check('column names', query.columns(true).map(&:name), %w[id name amount born])
  check('column types', query.columns(true).map(&:type),
        [ODBC::SQL_INTEGER, ODBC::SQL_VARCHAR, ODBC::SQL_NUMERIC, ODBC::SQL_DATE])
  first = query.fetch
  check('first row id and name', first[0..1], [1, 'one'])
  check('first row amount', first[2].to_s, '1.50')
  check('first row date', [first[3].year, first[3].month, first[3].day], [2024, 2, 29])
  rest = query.fetch_all
  check('rows after the first', rest.map { |r| [r[0], r[1].force_encoding('UTF-8')] }, [[2, 'twö']])
  check('a NULL date', rest[0][3], nil)
  query.drop

  check('rows updated', db.do("UPDATE #{table} SET amount = amount + ? WHERE id < ?", '1', 3), 2)
  check('sum after the update', db.run("SELECT sum(amount) FROM #{table}").fetch[0].to_s, '1.25')

  begin
    db.do("SELECT * FROM #{table}_missing")
    warn 'a query of a missing table succeeded'
    exit 1
  rescue ODBC::Error => e
    check('error text', e.message.include?('does not exist'), true)
  end
  puts 'ruby odbc round trip: as expected'
ensure
  db.do("DROP TABLE IF EXISTS #{table}") rescue nil
  db.disconnect
end
