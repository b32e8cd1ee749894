<?php
// Runs generated migrations against the stand-ins of stubs.php, the way
// `php artisan migrate` and a full rollback would: up() of every file in
// the order given, then down() of every file in reverse order.
//
//   php run.php [--trace] <driver> <migration file>...
//
// The driver ("mysql", "pgsql", "sqlite") is what the connections report,
// so both branches of a driver test get exercised across runs. Exits 0
// after printing "ok", or 1 with the first failure on standard error,
// naming the file and the method. PHP warnings and notices count as
// failures. batch.php does many such runs in one go.

declare(strict_types=1);

require __DIR__ . '/runner.php';

$args = array_slice($argv, 1);
$trace = false;
if (($args[0] ?? '') === '--trace') {
    $trace = true;
    array_shift($args);
}
if (count($args) < 1) {
    fwrite(STDERR, "usage: php run.php [--trace] <driver> <migration file>...\n");
    exit(2);
}
$driver = array_shift($args);
exit(runHarness($driver, $args, $trace));
