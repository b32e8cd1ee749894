---
debug: {{number}}
title: "{{title}}"
slug: {{slug}}
status: {{status}}
severity: {{severity}}
source: {{source}}
branch:
created: {{date}}
updated: {{date}}
---

# Debug {{number}}: {{title}}

**Symptom:** {{one_line_symptom}}

| File | Phase |
|---|---|
| [SYMPTOMS.md](SYMPTOMS.md) | what happens and how to reproduce it |
| [INVESTIGATION.md](INVESTIGATION.md) | hypotheses, evidence, root cause |
| [FIX.md](FIX.md) | the change, the regression test, verification |
| [NOTES.md](NOTES.md) | dated notes |

Status flow: investigating → fixing → verifying → resolved.
