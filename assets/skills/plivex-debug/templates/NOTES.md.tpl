# Notes: debug {{number}}

Dated entries, newest last: dead ends, decisions, questions for the user and their answers, follow-ups outside this bug.

## {{date}} (opened)

- Opened from {{source}} with severity {{severity}}: {{one_line_symptom}}
- Status: {{status}}.
- Next: reproduce and record the steps in SYMPTOMS.md.
- Index: add this debug to the debugs README.
