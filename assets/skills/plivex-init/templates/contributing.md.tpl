# Contributing to <Project name>

<one-sentence purpose of the project>

## Getting started

1. Follow `README.md` to run the project locally.
2. Read `docs/explanation/project-overview.md` for the structure and the data model.

## Making a change

- Work on a branch: `feature/<short-name>` or `fix/<short-name>`; never commit to the main branch directly.
- Data model changes start in the schema files (`schemas/`): edit, run `plivex validate`, run `plivex generate`, review the generated migrations, and commit the schemas, migrations and lock file together. Never edit generated files.
- Write tests with the change; run the whole suite before asking for review.
- Run the code style fixer (<command>) on changed files.
- Update the docs pages the change affects (see `docs/contributing/documentation.md`).

## Commits and pull requests

- Commit messages in the imperative, one purpose per commit.
- A pull request says what changes, why, how it was tested, and links its plan or issue.
- Do not force-push shared branches; do not merge your own pull request without a review.
