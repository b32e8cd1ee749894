# <Topic>

<First paragraph: what this page explains and who needs it.>

## Context

<The problem or area this part of the system serves.>

## How it works

<The moving parts and how they interact. Link the schemas by file, not by copying their fields.>

## Why it is built this way

<The reasons, the constraints, and the trade-offs that were accepted.>

## Alternatives

<Other approaches and why they were not chosen; link decision records.>

## Limits

<What this part does not do, and known weaknesses.>

## Related

- Guides: <links>
- Reference: <links>
