# Symptoms: {{title}}

## What happens

{{one_line_symptom}}

<!-- The exact behaviour: error text quoted whole, wrong values, screenshots described. -->

## What should happen

<!-- The expected behaviour, and the source of that expectation (schema, document, user). -->

## Where

- Environment: <!-- local, staging, production -->
- Version or commit: <!-- git rev-parse --short HEAD -->
- Data involved: <!-- ids only, no personal data -->

## Since when

<!-- First seen, and what changed around then: commits, schema versions, dependency updates. -->

## How often

<!-- always / sometimes (conditions) / once -->

## Reproduction

1. <!-- step -->

Command or test that shows it:

```text
<!-- command and its output -->
```

Reproduced: <!-- yes / no, with what was tried -->

## plivex facts (when schemas or migrations are involved)

- `plivex validate`: <!-- output -->
- `plivex generate --check`: <!-- output -->
- Schemas involved: <!-- names; how plivex_get_schema reads them -->
- Failing migration and database: <!-- file name; engine and version -->
