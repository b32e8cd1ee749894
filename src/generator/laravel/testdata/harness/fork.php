<?php
// One forked item of batch.php and lint.php, and how it ends. A PHP process's own
// shutdown costs about a quarter of a CPU-second, as much as the item and
// more than the fork: the child prints its status line and ends at once by
// SIGKILL (its output is written unbuffered, nothing else is pending). A
// child that PHP itself ended (a fatal error) gets its status line from the
// parent.

declare(strict_types=1);

function finish(int $index, int $code): never
{
    echo "\x1e$index $code\n";
    posix_kill(posix_getpid(), SIGKILL);
    exit($code);  // not reached
}

function reap(int $pid, int $index): void
{
    pcntl_waitpid($pid, $status);
    if (pcntl_wifsignaled($status) && pcntl_wtermsig($status) === SIGKILL) {
        return;  // finish() printed the status, or the run was killed and has none
    }
    $code = pcntl_wifexited($status) ? pcntl_wexitstatus($status) : 128 + pcntl_wtermsig($status);
    echo "\x1e$index $code\n";
}

// Runs `$item` in a child of its own between the item's marks: "\x1e<index>"
// on standard output and standard error before it, "\x1e<index> <exit
// status>" on standard output after it. `$item` returns the exit status.
function runForked(int $index, callable $item): void
{
    echo "\x1e$index\n";
    fwrite(STDERR, "\x1e$index\n");
    $pid = pcntl_fork();
    if ($pid === -1) {
        fwrite(STDERR, "cannot fork\n");
        exit(2);
    }
    if ($pid === 0) {
        finish($index, $item());
    }
    reap($pid, $index);
}
