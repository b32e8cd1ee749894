<?php
// Many harness runs in one PHP start, which costs far more than a run:
//
//   php batch.php <list file>
//
// Each line of the list is one run, fields separated by tabs: the driver,
// then the migration files in order. Each run is a forked process of its
// own, so it starts from the same untouched stand-ins as run.php would and
// a fatal error ends that run alone. Before a run, a line "\x1e<index>" goes
// to standard output and to standard error; after it, "\x1e<index> <exit
// status>" to standard output. Between the marks stands what run.php would
// have printed.

declare(strict_types=1);

require __DIR__ . '/runner.php';
require __DIR__ . '/fork.php';

if (count($argv) !== 2) {
    fwrite(STDERR, "usage: php batch.php <list file>\n");
    exit(2);
}
$lines = file($argv[1], FILE_IGNORE_NEW_LINES);
if ($lines === false) {
    fwrite(STDERR, "cannot read {$argv[1]}\n");
    exit(2);
}
foreach ($lines as $index => $line) {
    $fields = explode("\t", $line);
    $driver = array_shift($fields);
    runForked($index, fn (): int => runHarness($driver, $fields, false));
}
