<?php
// `php -l` of many files in one PHP start:
//
//   php -d opcache.enable_cli=1 lint.php <file>...
//
// Each file is compiled, not run, in a forked process of its own (as `php
// -l` compiles it in a process of its own: declarations of one file cannot
// clash with another's). Before each file, a line "\x1e<index>" goes to
// standard output and to standard error; after it, "\x1e<index> <exit
// status>" to standard output, 0 when the file compiles. Between the marks
// stands PHP's message.

declare(strict_types=1);

require __DIR__ . '/fork.php';

if (!function_exists('opcache_compile_file') || !(opcache_get_status(false)['opcache_enabled'] ?? false)) {
    fwrite(STDERR, "lint.php needs OPcache: php -d opcache.enable_cli=1 lint.php <file>...\n");
    exit(2);
}
foreach (array_slice($argv, 1) as $index => $file) {
    runForked($index, function () use ($file): int {
        try {
            return opcache_compile_file($file) ? 0 : 255;
        } catch (Throwable $e) {
            fwrite(STDERR, 'PHP ' . $e::class . ': ' . $e->getMessage() . " in $file on line " . $e->getLine() . "\n");
            return 255;
        }
    });
}
