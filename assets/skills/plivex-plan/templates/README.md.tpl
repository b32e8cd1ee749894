---
plan: {{number}}
title: "{{title}}"
slug: {{slug}}
status: {{status}}
branch:
created: {{date}}
updated: {{date}}
---

# Plan {{number}}: {{title}}

## Goal

{{goal}}

## Summary

<!-- Three to six lines: who gets what, and why it matters. Filled in after the design. -->

## Links

- Domain pack used: <!-- name, or none -->
- Related plans or debugs: <!-- plan-NNN, debug-NNN -->

## Files

| File | Contents |
|---|---|
| [DESIGN.md](DESIGN.md) | context, schema changes, application design, risks |
| [TESTS.md](TESTS.md) | test scenarios, written before the tasks |
| [TASKS.md](TASKS.md) | atomic tasks, one commit each |
| [NOTES.md](NOTES.md) | decisions, answers, sources |

## Scope

- In: <!-- what this plan delivers -->
- Out: <!-- what it deliberately leaves for later -->

## Status

`{{status}}` since {{date}}. Next step: review and approval, then `/mcp__plivex__execute plan-{{number}}`.
