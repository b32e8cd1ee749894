<?php
// Runs generated Laravel migrations through Laravel's own schema builder on
// a real engine, on a database of their own that is created first and
// dropped after, the way `php artisan migrate` and its rollbacks would:
//
//   php run.php [--redo | --down] [--keep <database>] <engine> <file>... [--batch <file>...]... [--sql <file>]...
//
// <engine> is sqlite, mysql or pgsql (MariaDB and PostgreSQL are reached
// through the PLIVEX_TEST_* variables of scripts/test-engines.sh). Each
// --batch starts a new batch, as a later `migrate` after another generate
// run would; within a batch the files run in name order. With --redo the
// last batch is rolled back and migrated again; with --down and --keep the
// files are only rolled back, the last first. Finally every batch is
// rolled back, the last first, each file's down() in reverse order. Each
// --sql file is an SQL script run on the migrated database before the
// rollbacks, statement by statement (a statement ends with ";" at a line's
// end), so that other code's queries can be checked against the tables the
// migrations made.
//
// Prints "ok: ..." and exits 0, or prints "<file> <method>: <error>" on
// standard error and exits 1. PHP warnings and notices count as failures.

declare(strict_types=1);

require 'Illuminate/Database/autoload.php';
require 'Illuminate/Events/autoload.php';
require __DIR__.'/polyfills.php';

use Illuminate\Container\Container;
use Illuminate\Database\Capsule\Manager as Capsule;
use Illuminate\Database\Migrations\Migration;
use Illuminate\Support\Facades\Facade;

set_error_handler(function (int $level, string $message, string $file, int $line): never {
    throw new ErrorException($message, 0, $level, $file, $line);
});

function usage(): never
{
    fwrite(STDERR, "usage: php run.php [--redo | --down] [--keep <database>] sqlite|mysql|pgsql <file>... [--batch <file>...]... [--sql <file>]...\n");
    exit(2);
}

function env(string $name): string
{
    $value = getenv($name);
    if ($value === false || $value === '') {
        throw new RuntimeException("$name is not set; start the servers with scripts/test-engines.sh");
    }
    return $value;
}

// The connection settings for the engine and database; null database: the
// server's administrative database, for creating and dropping others.
function settings(string $engine, ?string $database): array
{
    return match ($engine) {
        'sqlite' => ['driver' => 'sqlite', 'database' => $database, 'foreign_key_constraints' => true],
        'mysql' => [
            'driver' => 'mysql', 'unix_socket' => env('PLIVEX_TEST_MYSQL_SOCKET'),
            'username' => env('PLIVEX_TEST_MYSQL_USER'), 'password' => '', 'database' => $database ?? '',
            'charset' => 'utf8mb4', 'collation' => 'utf8mb4_unicode_ci', 'strict' => true, 'engine' => null,
        ],
        'pgsql' => [
            'driver' => 'pgsql', 'host' => env('PLIVEX_TEST_PGSQL_HOST'), 'port' => env('PLIVEX_TEST_PGSQL_PORT'),
            'username' => env('PLIVEX_TEST_PGSQL_USER'), 'password' => '', 'database' => $database ?? 'postgres',
            'charset' => 'utf8', 'search_path' => 'public',
        ],
        default => usage(),
    };
}

$args = array_slice($argv, 1);
$redo = false;
$downOnly = false;
if (($args[0] ?? '') === '--redo') {
    $redo = true;
    array_shift($args);
} elseif (($args[0] ?? '') === '--down') {
    $downOnly = true;
    array_shift($args);
}
$kept = null;
if (($args[0] ?? '') === '--keep') {
    array_shift($args);
    $kept = array_shift($args) ?? usage();
}
$engine = array_shift($args) ?? usage();
if ($downOnly && $kept === null) {
    usage();
}
$batches = [[]];
$scripts = [];
for ($i = 0; $i < count($args); $i++) {
    if ($args[$i] === '--batch') {
        $batches[] = [];
    } elseif ($args[$i] === '--sql') {
        $scripts[] = $args[++$i] ?? usage();
    } else {
        $batches[count($batches) - 1][] = $args[$i];
    }
}
$batches = array_map(function (array $files) {
    usort($files, fn ($a, $b) => strcmp(basename($a), basename($b)));
    return $files;
}, array_values(array_filter($batches)));
if ($batches === []) {
    usage();
}

// Every connection the files name gets the same database, as a project's
// connections would each have theirs.
$connections = ['default'];
foreach (array_merge(...$batches) as $file) {
    $text = is_file($file) ? file_get_contents($file) : false;
    if ($text === false) {
        fwrite(STDERR, "$file: cannot be read\n");
        exit(2);
    }
    preg_match_all("/Schema::connection\\('((?:[^'\\\\]|\\\\.)*)'\\)/", $text, $m);
    foreach ($m[1] as $quoted) {
        $connections[] = preg_replace("/\\\\([\\\\'])/", '$1', $quoted);
    }
}
$connections = array_unique($connections);

PlivexTest\registerConnections();
$database = $kept ?? 'plivex_'.getmypid().'_'.bin2hex(random_bytes(4));
$sqliteFile = null;
$admin = null;
$where = 'setting up';
$status = 0;
$ran = 0;
try {
    if ($kept !== null) {
        if ($engine === 'sqlite' && ! is_file($database)) {
            touch($database);
        }
    } elseif ($engine === 'sqlite') {
        $sqliteFile = sys_get_temp_dir()."/$database.sqlite";
        touch($sqliteFile);
        $database = $sqliteFile;
    } else {
        $admin = new Capsule;
        $admin->addConnection(settings($engine, null));
        $admin->getConnection()->statement($engine === 'mysql' ? "create database `$database`" : "create database \"$database\"");
    }

    $capsule = new Capsule;
    foreach ($connections as $name) {
        $capsule->addConnection(settings($engine, $database), $name);
    }
    $capsule->setAsGlobal();
    $app = new Container;
    $app->instance('db', $capsule->getDatabaseManager());
    Facade::setFacadeApplication($app);

    $loaded = [];
    $migration = function (string $file) use (&$loaded, &$where): Migration {
        if (! isset($loaded[$file])) {
            $where = basename($file);
            $instance = require $file;
            if (! $instance instanceof Migration) {
                throw new RuntimeException('the file does not return a Migration');
            }
            $loaded[$file] = $instance;
        }
        return $loaded[$file];
    };
    // As Laravel's migrator: inside a transaction where the grammar supports
    // transactional DDL (PostgreSQL).
    $run = function (string $file, string $method) use ($capsule, $migration, &$where, &$ran) {
        $instance = $migration($file);
        $where = basename($file)." $method()";
        $connection = $capsule->getConnection($instance->getConnection());
        $call = fn () => $instance->{$method}();
        if ($connection->getSchemaGrammar() === null) {
            $connection->useDefaultSchemaGrammar();
        }
        if ($connection->getSchemaGrammar()->supportsSchemaTransactions() && $instance->withinTransaction) {
            $connection->transaction($call);
        } else {
            $call();
        }
        $ran++;
    };
    $up = function (array $batch) use ($run) {
        foreach ($batch as $file) {
            $run($file, 'up');
        }
    };
    $down = function (array $batch) use ($run) {
        foreach (array_reverse($batch) as $file) {
            $run($file, 'down');
        }
    };

    if ($downOnly) {
        foreach (array_reverse($batches) as $batch) {
            $down($batch);
        }
    } else {
        foreach ($batches as $batch) {
            $up($batch);
        }
    }
    if ($redo) {
        $down(end($batches));
        $up(end($batches));
    }
    foreach ($scripts as $script) {
        $text = file_get_contents($script);
        if ($text === false) {
            throw new RuntimeException("$script: cannot be read");
        }
        foreach (preg_split("/;\n/", $text, -1, PREG_SPLIT_NO_EMPTY) as $n => $statement) {
            if (trim($statement) === '') {
                continue;
            }
            $where = basename($script).' statement '.($n + 1);
            if ($engine === 'mysql') {
                // EXECUTE answers with rows that must be read before the next statement.
                $result = $capsule->getConnection()->getPdo()->query($statement);
                $result->fetchAll();
                $result->closeCursor();
            } else {
                $capsule->getConnection()->unprepared($statement);
            }
        }
    }
    if ($kept !== null) {
        $batches = [];
    }
    foreach (array_reverse($batches) as $batch) {
        $down($batch);
    }
    $where = 'after the last down()';
    $left = array_column($capsule->getConnection()->getSchemaBuilder()->getTables(), 'name');
    if ($kept === null && $left !== []) {
        throw new RuntimeException('tables left after rolling everything back: '.json_encode($left));
    }
} catch (Throwable $e) {
    fwrite(STDERR, "$where: ".get_class($e).': '.$e->getMessage()."\n");
    $status = 1;
} finally {
    if (isset($capsule)) {
        foreach ($connections as $name) {
            $capsule->getDatabaseManager()->disconnect($name);
        }
    }
    if ($sqliteFile !== null) {
        @unlink($sqliteFile);
    }
    if ($admin !== null) {
        try {
            $admin->getConnection()->statement($engine === 'mysql'
                ? "drop database if exists `$database`" : "drop database if exists \"$database\" with (force)");
        } catch (Throwable $e) {
            fwrite(STDERR, "dropping the test database $database: ".$e->getMessage()."\n");
            $status = 1;
        }
    }
}
if ($status === 0) {
    echo "ok: $ran migration step(s) on $engine\n";
}
exit($status);
