# Investigation: {{title}}

## Hypotheses

Ordered by likelihood and cost of testing. Test one at a time.

A good hypothesis names a mechanism and predicts something checkable: "cancel() skips lines whose stock is reserved, so reserved_quantity stays above 0 after cancelling" predicts a query result. "Something is wrong with stock" predicts nothing. Every hypothesis must explain all the symptoms, not only one.

| # | Hypothesis | Test that decides it | Verdict |
|---|---|---|---|
| H1 | | | open |
| H2 | | | open |
| H3 | | | open |

## Evidence

Record each test as it runs: what was done, what was seen, what it means.

### H1

- Did: <!-- command, query, breakpoint -->
- Saw: <!-- output, quoted -->
- Verdict: <!-- confirmed / refuted / inconclusive, and why -->

### H2

- Did:
- Saw:
- Verdict:

### H3

- Did:
- Saw:
- Verdict:

## Root cause

<!-- One or two sentences: what is wrong, where (file and line, or schema and property), and why it produces every symptom. -->

## Why it was not caught

<!-- Missing test, wrong assumption, gap in validation or review. -->

## Blast radius

- Same mistake elsewhere: <!-- places checked, places found -->
- Data affected: <!-- how much, how to find it -->
- Users affected: <!-- who, since when -->

## Timeline

<!-- For bugs with a history: when the cause entered (commit, release, schema version in versions/), when it was first seen, when it was reproduced. -->

## Dead ends

<!-- Hypotheses refuted, with the evidence, so that nobody tests them again. -->

| Hypothesis | Refuted by |
|---|---|
| | |
