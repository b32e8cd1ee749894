# Fix: {{title}}

Branch: <!-- fix/{{slug}} -->

## Change

<!-- The smallest change that removes the root cause, and why it is correct. -->

| File | Change |
|---|---|
| | |

Schema changes, if any, were made in the schema files and generated with `plivex generate`; the schema, migrations, lock file and its version copy are in the same commit. No generated file was edited by hand.

## Regression test

- Test: <!-- path and name -->
- Fails without the fix: <!-- yes, with the failure message -->
- Passes with the fix: <!-- yes -->

## Data repair

<!-- None, or: the command, its dry-run output, and who decides when it runs. -->

## Verification

- Whole test suite: <!-- passed / failed counts; failures that existed before, with evidence -->
- Reproduction from SYMPTOMS.md repeated: <!-- bug gone? -->
- Blast radius checked: <!-- yes / items -->
- Code style fixer run: <!-- yes -->

## For reviewers

<!-- What to look at closely; risks of the change. -->

Resolved locally on <!-- date -->. Next step, for the user: push the branch and open a pull request (`git push -u origin <branch>`).
