# Notes: plan {{number}}

The plan's memory. Add dated entries, newest last: decisions and their reasons, answers from the user, surprises found in the code or schemas, sources used (domain packs, links). Keep each entry to a few lines.

## {{date}}

- Plan created. Goal: {{goal}}
- Status: {{status}}. Next: design, test scenarios, tasks, then the approval gate.
