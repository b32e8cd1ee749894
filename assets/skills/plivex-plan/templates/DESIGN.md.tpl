# Design: {{title}}

Plan {{number}} · created {{date}}

Fill every section. Write "None" where a section does not apply, so that reviewers see it was considered. Reference files by path and schemas by name. Describe only code you have read.

## 1. Context

### Goal

{{goal}}

### Current state

<!-- What exists today in this area: schemas (by name), editable classes, endpoints, screens, tests. What is missing or wrong. -->

### Users and use

<!-- Who uses the feature, how often, on which devices, with how much data. Name the roles as the project names them, and the main task each role wants to finish. -->

### Constraints

<!-- Deadlines, compatibility with existing clients, regulations, limits of the hosting environment, decisions already made elsewhere. -->

### Domain reference

<!-- The business-domain pack consulted (plivex_domains_list, plivex_domain), what was taken from it, and what was deliberately not taken, with the reason. "No pack matched" is a valid answer. -->

## 2. Scope

### In scope

1. <!-- deliverable -->

### Out of scope

1. <!-- explicitly excluded, and where it goes instead (later plan, never) -->

### Acceptance criteria

Copied from TESTS.md so the design can be read alone.

1. <!-- observable behaviour -->

## 3. Schema changes

Every block below is the exact YAML to add or change, checked with `plivex_validate`. Display names are given in every locale of `locale.locales` in plivex.yaml.

### Rules for schema changes

- New properties on tables that hold rows are `nullable` or have a `default`; otherwise plan a data step.
- Renames use `renamedFrom: <old name>` so that the migration renames the column instead of dropping it.
- Removing a property or schema drops data: record the user's confirmation.
- Enum values are added freely; renaming or removing one needs a data step first.
- A new `ManyToMany` makes `plivex generate` write a pivot schema file beside the declaring schema and a join table; extra pivot columns go into that file.
- Index columns are written in snake case (`published_at`), as the table has them.
- Associations stay within one connection.
- Check every block with `plivex_validate`; check names and options with `plivex_guide` (topics `types`, `associations`, `options`) when unsure.

### 3.1 <!-- SchemaName --> (new | changed)

File: `<!-- schemas/<group>/<Name>.yaml -->`

```yaml
# paste the new or changed part here
```

Validated with plivex_validate: <!-- yes / no, with the reason -->

Migration produced by `plivex generate`: <!-- create | alter | drop, and of which tables; pivot, translation or system tables if any -->

Effect on existing rows: <!-- none | new nullable columns | needs data step (see 3.x) | data loss, confirmed by the user on <date> -->

<!--
Example of a finished entry:

### 3.1 Order (changed)

File: `schemas/shop/Order.yaml`

```yaml
properties:
  cancelledAt:
    type: Timestamp
    nullable: true
    displayName:
      en: Cancelled at
      ja: キャンセル日時
```

Validated with plivex_validate: yes
Migration produced by `plivex generate`: one alter migration of `orders` adding `cancelled_at`
Effect on existing rows: none; the new column is nullable
-->

### Changes that write no alter statement

<!-- Changes to options.id, timestamps, softDelete, tableName, unique or nestedSet on existing tables, if any, and how the database gets them. -->

### Data steps

<!-- Backfills and conversions: what, how (command or job), idempotence, order of deployment, how to undo. -->

### Generated outputs affected

<!-- Which code-generation targets of plivex.yaml regenerate files because of these changes: Laravel classes (base and editable), TypeScript models, Go, Prisma. No generated file is edited by hand. -->

## 4. Application design

### Classes

| Class | Path | New or changed | Responsibility |
|---|---|---|---|
| <!-- OrderService --> | <!-- app/Services/OrderService.php --> | changed | <!-- cancel() with the shipped rule --> |

Only editable classes and the project's own classes appear here; regenerated base classes change through the schema.

### Business rules

1. <!-- rule, where it lives, which scenario tests it -->

### Transactions, events and jobs

<!-- What runs in one transaction; events dispatched after commit; jobs with their retries and timeouts. -->

### API

| Method | Path | Request | Response | Errors |
|---|---|---|---|---|
| <!-- POST --> | <!-- /orders/{order}/cancel --> | <!-- reason: string, max 500 --> | <!-- 200 OrderResource --> | <!-- 403, 422 --> |

<!-- If the generated CRUD API is used: the options.api settings (actions, middleware, perPage, lookup, bulkDelete, restore) and the fillable, hidden, searchable, filterable, sortable and lookupable flags of the fields. Name the status code and message of every error. Keep existing response fields stable; a renamed or removed field is a breaking change for clients and needs the user's decision. -->

### Authorisation

<!-- Schema policies (permit/forbid, conditions), policy classes, middleware, roles. Who may do what. -->

### User interface

<!-- Per screen: entry point, fields (with display names), actions and their results, empty/loading/error states, small screens. Components reused. -->

### Configuration

<!-- New settings with their defaults; changes to plivex.yaml (locales, codegen targets), which the user must confirm. -->

## 5. Quality

### Performance

<!-- Data volumes now and in a year, the queries the feature adds, their indexes (options.indexes, filterable, sortable), eager loading (options.service.eagerLoad or with()), pagination (options.api.perPage), expected timings, and work moved to jobs. -->

### Security and privacy

<!-- Input validation (schema rules and requests), personal data and who may see it, audit columns or audit log (options.audit), secrets. -->

### Observability

<!-- What is logged (ids, not personal data), metrics or alerts for jobs and outside services. -->

### Accessibility and localisation

<!-- Labels in every locale, keyboard use, screen-reader names for new controls. -->

## 6. Alternatives considered

| Alternative | Why not |
|---|---|
| <!-- e.g. a separate Cancellation schema --> | <!-- one cancellation per order; two columns are simpler --> |

## 7. Risks

| Risk | Likelihood | Impact | Mitigation |
|---|---|---|---|
| | | | |

## 8. Rollout

<!-- Order of deployment (migrations, backfills, code), feature flags if any, how to roll back each step. Migrations generated by plivex run with the framework's migrate command; name any step that must run between two deployments. State who must be told (support, other teams) and when. -->

## 9. Open questions

| Question | Default if unanswered | Answer (date) |
|---|---|---|
| | | |

## 10. Review checklist

Tick before the approval gate:

- [ ] Every acceptance criterion is reachable through the design.
- [ ] Every schema block is validated, or marked unchecked with the reason.
- [ ] Every migration and its effect on existing rows is stated.
- [ ] No part of the design edits a generated file (plivex migrations, base classes, schemas.json, the lock file, files marked "Code generated by plivex. DO NOT EDIT.").
- [ ] Authorisation is stated for every new action.
- [ ] Queries on large tables have indexes.
- [ ] Display names exist in every configured locale.
- [ ] Risks have mitigations, and open questions have defaults.

## 11. Glossary

<!-- Domain words used in this plan, with one-line meanings, when readers outside the team might not know them. Reuse the words of the domain pack and the schema display names. -->

| Term | Meaning |
|---|---|
| | |

## 12. Documentation

<!-- The docs pages to add or update (guides, explanations, references), and which task does it. -->
