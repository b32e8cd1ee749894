# Test scenarios: {{title}}

Written before the tasks. Every acceptance criterion has at least one scenario; every scenario is covered by a task in [TASKS.md](TASKS.md).

## Acceptance criteria

1. <!-- Observable behaviour, e.g. "A customer can cancel an unshipped order." -->

## Scenarios

Levels: `unit` (a rule in a service or model), `feature` (an HTTP request through the framework), `browser` (a UI flow), `migration` (generated migrations on a copy of real data), `manual`.

| Id | Level | Given | When | Then | Automated |
|---|---|---|---|---|---|
| T1 | feature | | | | yes |
| T2 | feature | | | | yes |
| T3 | unit | | | | yes |

Write each scenario as behaviour a user or client can observe. Name concrete values: the status codes, the messages, the field values after the action. A scenario that only says "it works" cannot fail.

Example:

| Id | Level | Given | When | Then | Automated |
|---|---|---|---|---|---|
| T9 | feature | an order with status shipped | its customer sends POST /orders/{id}/cancel | 422, message "Shipped orders cannot be cancelled"; the order is unchanged | yes |

## Edge cases

- Empty and maximum-length input (lengths and `rules` from the schemas)
- Missing permission for each role
- Soft-deleted and already-changed records
- Every enum value the feature depends on
- Failure modes from the domain pack, if one was used

## Migration checks

For every schema change on a table that already holds rows: run the generated migrations forward on a copy of realistic data, check the values, then roll back.

<!-- For schema changes on existing tables: which migrations, run up and down on a database with rows. -->

## Test data

<!-- Factories and states the scenarios need; realistic volumes for performance scenarios. -->

## Coverage map

| Acceptance criterion | Scenarios |
|---|---|
| 1 | T1, T2 |

## Manual checks

<!-- What cannot be automated, and why. Who checks it. -->
