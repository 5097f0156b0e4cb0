#!/usr/bin/perl
# Perl DBI through DBD::ODBC and unixODBC's Driver Manager: get_info of the types DBD::ODBC asks
# for, type_info_all, execute_array, the SQLSTATE of a server error (a duplicate key), several
# result sets with odbc_more_results, the query timeout and column precision and scale. Needs
# the environment of scripts/register-odbc.sh.
use strict;
use warnings;
use DBI;
use Time::HiRes qw(time);

my $table = "dbi_answers_$$";
my $failed = 0;
sub check {
    my ($what, $got, $want) = @_;
    $got = 'NULL' unless defined $got;
    if ($got ne $want) { print "not ok: $what: got '$got', want '$want'\n"; $failed++; }
}

my $dbh = DBI->connect("dbi:ODBC:DSN=hvquill", undef, undef,
                       {RaiseError => 1, AutoCommit => 1, PrintError => 0});

# Information DBI and DBD::ODBC ask for, through SQLGetInfo.
check("get_info SQL_DBMS_NAME", length($dbh->get_info(17) || '') > 0 ? "yes" : "no", "yes");
check("get_info SQL_IDENTIFIER_QUOTE_CHAR", $dbh->get_info(29), '"');
check("get_info SQL_MAX_COLUMN_NAME_LEN > 0", ($dbh->get_info(30) || 0) > 0 ? "yes" : "no", "yes");
my $types = $dbh->type_info_all;
my %index = %{$types->[0]};
my ($numeric) = grep { $_->[$index{TYPE_NAME}] eq 'numeric' } @{$types}[1 .. $#$types];
check("type_info_all numeric", defined $numeric ? "yes" : "no", "yes");
check("type_info numeric by type", ($dbh->type_info(DBI::SQL_NUMERIC()))[0]->{TYPE_NAME}, "numeric");

$dbh->do("CREATE TABLE $table (id int PRIMARY KEY, name varchar(50), amount numeric(12,3))");

# execute_array: one execution per row, each row's status.
my $ins = $dbh->prepare("INSERT INTO $table VALUES (?, ?, ?)");
my @status;
my $done = $ins->execute_array({ArrayTupleStatus => \@status},
                               [1, 2, 3], ["one", "two", undef], ["1.5", "2.25", "3.125"]);
check("execute_array rows", $done, 3);
check("execute_array statuses", join(",", @status), "1,1,1");
check("rows stored", ($dbh->selectrow_array("SELECT count(*) FROM $table"))[0], 3);

# Error states: a duplicate key reports the server's own SQLSTATE.
my $ok = eval { $dbh->do("INSERT INTO $table VALUES (1, 'again', 0)"); 1 };
check("duplicate key fails", $ok ? "no" : "yes", "yes");
check("duplicate key state", $dbh->state, "23505");
check("duplicate key message", ($dbh->errstr =~ /duplicate key value/) ? "yes" : "no", "yes");
eval { $dbh->do("SELEC 1") };
check("syntax error state", $dbh->state, "42601");
check("after the errors", ($dbh->selectrow_array("SELECT name FROM $table WHERE id = 2"))[0], "two");

# Precision and scale of the described columns.
my $sth = $dbh->prepare("SELECT id, name, amount FROM $table ORDER BY id");
$sth->execute;
check("PRECISION", join(",", @{$sth->{PRECISION}}), "10,50,12");
check("SCALE", join(",", map { defined $_ ? $_ : 0 } @{$sth->{SCALE}}), "0,0,3");
$sth->finish;

# Several result sets from one text.
$sth = $dbh->prepare("SELECT id FROM $table ORDER BY id; SELECT name, amount FROM $table WHERE id = 3");
$sth->execute;
check("first result", join(",", map { $_->[0] } @{$sth->fetchall_arrayref}), "1,2,3");
check("more results", $sth->{odbc_more_results} ? "yes" : "no", "yes");
check("second result columns", $sth->{NUM_OF_FIELDS}, 2);
my $row = $sth->fetchrow_arrayref;
check("second result", join("|", map { defined $_ ? $_ : 'NULL' } @$row), "NULL|3.125");
$sth->fetchrow_arrayref;
check("no more results", $sth->{odbc_more_results} ? "yes" : "no", "no");
$sth->finish;

# The query timeout cancels a long statement; the connection goes on.
$dbh->{odbc_query_timeout} = 1;
$sth = $dbh->prepare("SELECT pg_sleep(30)");
my $start = time;
$ok = eval { $sth->execute; 1 };
check("timeout fails", $ok ? "no" : "yes", "yes");
check("timeout state", $sth->state, "HYT00");
check("timeout in time", (time - $start) < 10 ? "yes" : "no", "yes");
$dbh->{odbc_query_timeout} = 0;
check("after the timeout", ($dbh->selectrow_array("SELECT 42"))[0], 42);

$dbh->do("DROP TABLE $table");
$dbh->disconnect;

print $failed ? "perl DBI answers: $failed failed\n" : "perl DBI answers: ok\n";
exit($failed ? 1 : 0);
