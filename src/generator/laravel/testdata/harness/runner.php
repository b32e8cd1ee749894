<?php
// One harness run, shared by run.php (one run a process) and batch.php
// (many runs, each in a forked process of its own): up() of every file in
// the order given, then down() of every file in reverse order, against the
// stand-ins of stubs.php. Returns the exit status: 0 after printing "ok",
// or 1 with the first failure on standard error, naming the file and the
// method. PHP warnings and notices count as failures.

declare(strict_types=1);

require_once __DIR__ . '/stubs.php';

use Harness\Database;
use Illuminate\Database\Migrations\Migration;

function runHarness(string $driver, array $files, bool $trace): int
{
    set_error_handler(function (int $level, string $message, string $file, int $line): never {
        throw new ErrorException($message, 0, $level, $file, $line);
    });
    Database::$driver = $driver;

    $where = '';
    try {
        $migrations = [];
        foreach ($files as $file) {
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
        return 1;
    }
    if ($trace) {
        echo implode("\n", Database::$log), "\n";
    }
    echo 'ok: ', count($migrations), ' migration(s), driver ', Database::$driver, "\n";
    return 0;
}
