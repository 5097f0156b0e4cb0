#!/usr/bin/perl
# Perl DBI's catalog methods through DBD::ODBC and unixODBC's Driver Manager: table_info,
# column_info, primary_key_info, foreign_key_info across two schemas and type_info_all. Needs
# the environment of scripts/register-odbc.sh.
use strict;
use warnings;
use DBI;

# Names of their own per run, and two schemas so that a schema argument is seen to count.
my ($s1, $s2) = ("dbicat_a_$$", "dbicat_b_$$");
my ($parts, $labels, $uses) = ("dbicat$$" . "_parts", "dbicat$$" . "_labels", "dbicat$$" . "_uses");
my $failed = 0;
sub check {
    my ($what, $got, $want) = @_;
    $got = 'NULL' unless defined $got;
    if ($got ne $want) { print "not ok: $what: got '$got', want '$want'\n"; $failed++; }
}
sub joined { join("|", map { defined $_ ? $_ : 'NULL' } @_) }

my $dbh = DBI->connect("dbi:ODBC:DSN=hvquill", undef, undef,
                       {RaiseError => 1, AutoCommit => 1, PrintError => 0});
$dbh->do($_) for ("CREATE SCHEMA $s1", "CREATE SCHEMA $s2",
                  "CREATE TABLE $s1.$parts (id int4, rev int2, label varchar(20), PRIMARY KEY (id, rev))",
                  "CREATE VIEW $s1.$labels AS SELECT label FROM $s1.$parts",
                  "CREATE TABLE $s2.$uses (part int4, part_rev int2,"
                  . " FOREIGN KEY (part, part_rev) REFERENCES $s1.$parts)");

my $pattern = "dbicat$$\\_%";
my $rows = $dbh->table_info(undef, undef, $pattern, '%')->fetchall_arrayref;
check("table_info, any type", join(",", map { "$_->[1].$_->[2]:$_->[3]" } @$rows),
      "$s1.$labels:VIEW,$s1.$parts:TABLE,$s2.$uses:TABLE");
$rows = $dbh->table_info(undef, undef, $pattern, 'VIEW')->fetchall_arrayref;
check("table_info, views", join(",", map { $_->[2] } @$rows), $labels);
$rows = $dbh->table_info(undef, $s2, $pattern, '%')->fetchall_arrayref;
check("table_info, one schema", join(",", map { "$_->[1].$_->[2]" } @$rows), "$s2.$uses");
$rows = $dbh->column_info(undef, $s2, '%', 'part')->fetchall_arrayref;
check("column_info, one schema", join(",", map { "$_->[1].$_->[2].$_->[3]" } @$rows),
      "$s2.$uses.part");

$rows = $dbh->column_info(undef, undef, $parts, '%')->fetchall_arrayref;
check("column_info", join(",", map { joined(@$_[3, 4, 5, 6, 7, 10]) } @$rows),
      "id|4|int4|10|4|0,rev|5|int2|5|2|0,label|12|varchar|" . $rows->[2][6] . "|"
      . $rows->[2][7] . "|1");
check("column_info remarks", joined(map { $_->[11] } @$rows), "NULL|NULL|NULL");

$rows = $dbh->primary_key_info(undef, undef, $parts)->fetchall_arrayref;
check("primary_key_info", join(",", map { "$_->[3]:$_->[4]" } @$rows), "id:1,rev:2");
$rows = $dbh->primary_key_info(undef, undef, "dbicat$$\\_parts")->fetchall_arrayref;
check("primary_key_info is exact", scalar(@$rows), 0);

my $sth = $dbh->foreign_key_info(undef, undef, $parts, undef, undef, undef);
$rows = $sth ? $sth->fetchall_arrayref : [];
check("foreign_key_info", join(",", map { joined(@$_[1, 2, 3, 5, 6, 7, 8]) } @$rows),
      "$s1|$parts|id|$s2|$uses|part|1,$s1|$parts|rev|$s2|$uses|part_rev|2");

my $info = $dbh->type_info_all;
my %index = %{ $info->[0] };
my @types = @$info[1 .. $#$info];
my ($int) = grep { $_->[$index{DATA_TYPE}] == 4 } @types;
check("type_info_all, first integer type", $int->[$index{TYPE_NAME}], "int4");
check("type_info_all, some types", scalar(@types) >= 15 ? "yes" : "no", "yes");

$dbh->do("DROP SCHEMA $s2 CASCADE");
$dbh->do("DROP SCHEMA $s1 CASCADE");
$dbh->disconnect;

print $failed ? "perl DBI catalog: $failed failed\n" : "perl DBI catalog: ok\n";
exit($failed ? 1 : 0);
