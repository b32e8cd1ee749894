# Tasks: {{title}}

One task, one commit. Work top to bottom; the project builds and its tests pass after every task.

Marks: `[ ]` not started, `[~]` in progress, `[x]` done, `[!]` blocked (write the reason on the next line).

Schema tasks always end with:

1. `plivex validate` reports no errors;
2. `plivex generate` writes the expected migrations (named in the task);
3. the migrations run locally and roll back;
4. the schema files, the generated migrations, the lock file and its version copy are committed together.

Never edit generated files: migrations in plivex output folders, regenerated base classes, `schemas.json`, the lock file.

How to write a task:

- The title says what changes, in a few words, and names the schema or class it changes.
- `Files` lists every file the task touches, by path; mark new files "(new)".
- `Verify` is a command or check that someone else can run: `plivex validate`, `php artisan test --filter=...`, a URL to open.
- `Scenarios` lists the ids from TESTS.md that this task makes pass.
- `Done when` states the condition, when it is not obvious from `Verify`.
- A task that waits for a decision is marked `[!]`, with the question on the next line.

While executing: mark the task `[~]` when you start it and `[x]` when its commit is made; add the commit to the progress log. Never reorder or renumber tasks; add new ones at the end of their section with the next free number.

## Schema

- [ ] 1. <!-- Schema change, e.g. "Order: add cancelledAt (nullable Timestamp)" -->
  - Files: <!-- schemas/... -->
  - Verify: plivex validate; plivex generate writes <!-- migration -->; migrate and roll back
  - Done when: schema, migrations and lock are committed

## Application

- [ ] 2. <!-- Service rule, with the scenario ids it makes pass -->
  - Files:
  - Verify: <!-- test command -->
  - Scenarios: <!-- T1, T2 -->

- [ ] 3. <!-- Next application task -->
  - Files:
  - Verify:
  - Scenarios:

## API and UI

- [ ] 4. <!-- Endpoint or screen -->
  - Files:
  - Verify:
  - Scenarios:

## Documentation

- [ ] 5. Update the docs pages about this area
  - Files: docs/...
  - Done when: the pages describe the new behaviour and `docs/README.md` links any new page

## Finish

- [ ] 6. Run the whole test suite and the code style fixer; record the result in NOTES.md

## Checks before marking the plan implemented

- Every task is `[x]`, or `[x]` with "dropped: <reason>".
- Every scenario in TESTS.md marked automated has a passing test.
- `plivex generate --check` reports no pending schema changes.
- The branch holds one commit per task, in order.

## Blocked tasks

<!-- For each [!] task: the question, who decides, and the date it was asked. -->

## Progress log

Format: date, task number, short commit hash, one line. For example:

```text
2025-03-15  1  a1b2c3d  Order: cancelledAt, cancellationReason; alter migration for orders
```

<!-- execute adds one line per finished task: date, task number, commit, summary. -->
