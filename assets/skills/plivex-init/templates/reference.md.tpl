# <Subject> reference

<First paragraph: what this reference lists and who looks things up here.>

## Source of truth

<Where these facts come from: a file, a command, the schemas. If the list can be produced from the source (for example `php artisan route:list`, the schema files, `plivex list`), say how, and prefer linking to it over retyping.>

## How to keep it current

<Who updates this page, and in which kind of change. For example: "Updated in the same pull request as any change to routes/api.php.">

## Entries

| Name | Type | Description | Since |
|---|---|---|---|
| <name> | <type> | <one line> | <version or date> |

## Changes

<How changes to these entries are announced, and which changes break callers: removed or renamed entries, changed types, new required fields.>

## Conventions

<Naming rules, units, formats, time zones, and the meaning of special values (null, empty, zero) used in the entries.>

## Errors

<For APIs and commands: the error codes or messages, their meaning, and what the caller should do.>

| Code or message | Meaning | What to do |
|---|---|---|
| <code> | <meaning> | <action> |

## Deprecated entries

<Entries still present but scheduled for removal, with the replacement and the planned version or date.>

| Name | Replacement | Removal |
|---|---|---|
| <name> | <replacement> | <version or date> |

## Examples

<One or two complete examples: a request and its response, a command and its output. Copy them from a real run.>

## Related

- Guides that use these entries: <links>
- Explanations of the concepts behind them: <links>
