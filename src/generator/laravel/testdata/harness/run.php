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
// failures.

declare(strict_types=1);

require __DIR__ . '/stubs.php';

use Harness\Database;
use Illuminate\Database\Migrations\Migration;

set_error_handler(function (int $level, string $message, string $file, int $line): never {
    throw new ErrorException($message, 0, $level, $file, $line);
});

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
Database::$driver = array_shift($args);

$where = '';
try {
    $migrations = [];
    foreach ($args as $file) {
        $where = basename($file);
        $migration = require $file;
        if (!$migration instanceof Migration) {
            throw new RuntimeException('the file does not return a Migration');
        }
        $migrations[] = [$where, $migration];
    }
    foreach ($migrations as [$name, $migration]) {
        $where = "$name up()";
        Database::record("== $where");
        $migration->up();
    }
    foreach (array_reverse($migrations) as [$name, $migration]) {
        $where = "$name down()";
        Database::record("== $where");
        $migration->down();
    }
} catch (Throwable $e) {
    if ($trace) {
        fwrite(STDERR, implode("\n", Database::$log) . "\n");
    }
    fwrite(STDERR, "$where: " . $e->getMessage() . "\n");
    exit(1);
}
if ($trace) {
    echo implode("\n", Database::$log), "\n";
}
echo 'ok: ', count($migrations), ' migration(s), driver ', Database::$driver, "\n";
