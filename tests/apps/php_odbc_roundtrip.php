<?php
// PHP's ext/odbc and PDO_ODBC through unixODBC's Driver Manager: prepared statements with
// parameters (odbc_prepare asks SQLDescribeParam first), values read back, NULLs, row counts,
// column lengths and scales, type names and the SQLSTATE of a server error.
// Needs the environment of scripts/register-odbc.sh.
$table = "php_roundtrip_" . getmypid();
$failed = 0;
function check($what, $got, $want) {
    global $failed;
    if ($got !== $want) {
        echo "not ok: $what: got ", var_export($got, true), ", want ", var_export($want, true), "\n";
        $failed++;
    }
}

$c = odbc_connect("hvquill", "", "");
if (!$c) { echo "not ok: connect: ", odbc_errormsg(), "\n"; exit(1); }
odbc_exec($c, "CREATE TABLE $table (id int, name text, amount numeric(12,3))");
$ins = odbc_prepare($c, "INSERT INTO $table VALUES (?, ?, ?)");
check("odbc_prepare", $ins !== false, true);
check("execute 1", odbc_execute($ins, [1, "alpha", "12.345"]), true);
check("execute 2", odbc_execute($ins, [2, null, null]), true);
check("row count", odbc_num_rows($ins), 1);
$sel = odbc_prepare($c, "SELECT id, name, amount FROM $table WHERE id >= ? ORDER BY id");
check("select", odbc_execute($sel, [1]), true);
check("row 1", odbc_fetch_array($sel), ["id" => "1", "name" => "alpha", "amount" => "12.345"]);
check("row 2", odbc_fetch_array($sel), ["id" => "2", "name" => null, "amount" => null]);
check("end", odbc_fetch_array($sel), false);
check("field type", odbc_field_type($sel, 3), "numeric");
// odbc_field_len gives the column's precision, odbc_field_scale its scale.
check("numeric field len", odbc_field_len($sel, 3), 12);
check("numeric field scale", odbc_field_scale($sel, 3), 3);
check("int4 field len", odbc_field_len($sel, 1), 10);
check("text field type", odbc_field_type($sel, 2), "text");
$v = odbc_exec($c, "SELECT 'x'::varchar(50) AS v, 1::int2 AS s");
check("varchar field len", odbc_field_len($v, 1), 50);
check("int2 field type", odbc_field_type($v, 2), "int2");
// A duplicate key reports the server's SQLSTATE.
odbc_exec($c, "CREATE UNIQUE INDEX ON $table (id)");
check("duplicate key", @odbc_exec($c, "INSERT INTO $table VALUES (1, 'again', 0)"), false);
check("duplicate key state", odbc_error($c), "23505");
odbc_exec($c, "DROP TABLE $table");
odbc_close($c);

// PDO_ODBC, with the driver's own cursors.
try {
    $pdo = new PDO("odbc:hvquill", null, null,
                   [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
                    PDO::ODBC_ATTR_USE_CURSOR_LIBRARY => PDO::ODBC_SQL_USE_DRIVER]);
    $pdo->exec("CREATE TABLE {$table}_pdo (id int, name text)");
    $st = $pdo->prepare("INSERT INTO {$table}_pdo VALUES (?, ?)");
    $st->execute([1, "one"]);
    $st->execute([2, "two"]);
    check("pdo insert count", $st->rowCount(), 1);
    $q = $pdo->prepare("SELECT id, name FROM {$table}_pdo WHERE id > ? ORDER BY id");
    $q->execute([0]);
    check("pdo rows", $q->fetchAll(PDO::FETCH_NUM), [["1", "one"], ["2", "two"]]);
    $pdo->exec("DROP TABLE {$table}_pdo");
} catch (Exception $e) {
    echo "not ok: PDO: ", $e->getMessage(), "\n";
    $failed++;
}

// PDO_ODBC with its default options: the Driver Manager uses its cursor library only if the
// driver cannot scroll, and the driver says it can. A prepared statement with parameters, every
// row read, in autocommit mode and inside a transaction.
try {
    $pdo = new PDO("odbc:hvquill", null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    foreach ([false, true] as $inTransaction) {
        if ($inTransaction) $pdo->beginTransaction();
        $q = $pdo->prepare("SELECT g, 'row ' || g FROM generate_series(?::int, ?::int) g ORDER BY g");
        $q->execute([1, 5000]);
        $n = 0;
        while (($row = $q->fetch(PDO::FETCH_NUM)) !== false) {
            $n++;
            if ($row !== [(string)$n, "row $n"]) {
                check("pdo default row $n", $row, [(string)$n, "row $n"]);
                break;
            }
        }
        check("pdo default rows" . ($inTransaction ? " in a transaction" : ""), $n, 5000);
        if ($inTransaction) $pdo->commit();
    }
} catch (Exception $e) {
    echo "not ok: PDO with default options: ", $e->getMessage(), "\n";
    $failed++;
}

if ($failed > 0) exit(1);
echo "php odbc round trip: ok\n";
