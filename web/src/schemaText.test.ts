import { describe, expect, it } from 'vitest';
import { addProperty, readForm, removeProperty, setPropertyField, setTopField, validateSchemaText } from './schemaText';

const USER = `# People who sign in.
displayName: User
group: auth
properties:
  email:
    type: Email
    unique: true  # one account per address
  name:
    type: String
    length: 100
`;

describe('validateSchemaText', () => {
  it('accepts a well-formed schema', () => {
    expect(validateSchemaText(USER)).toEqual([]);
  });

  it.each([
    ['', ['the schema text is empty']],
    ['- a\n- b\n', ['the schema must be a mapping of keys (name: value)']],
    ['displayName: A\ncolour: red\n', ['unknown key "colour"']],
    ['kind: table\n', ['kind "table" is not one of object, enum, partial, extend, pivot']],
    ['properties: [a, b]\n', ['properties must be a mapping of property names']],
    ['properties:\n  title: String\n', ['property "title": must be a mapping with a type']],
    ['properties:\n  title:\n    nullable: true\n', ['property "title": type is required']],
    ['properties:\n  title:\n    type: ""\n', ['property "title": type is required']],
    ['properties:\n  title:\n    type: String\n    size: 3\n', ['property "title": unknown attribute "size"']],
    ['properties:\n  title:\n    type: String\n    length: abc\n', ['property "title": length must be a positive whole number']],
    ['kind: enum\nvalues: a\n', ['values must be a list']],
    ['properties: {}\n', []],
    ['properties:\n', []],
  ])('%j gives %j', (text, expected) => {
    expect(validateSchemaText(text)).toEqual(expected);
  });

  it('reports a YAML syntax error', () => {
    const problems = validateSchemaText('properties:\n  title:\n    type: [String\n');
    expect(problems).toHaveLength(1);
    expect(problems[0]).toMatch(/^YAML syntax: /);
  });
});

describe('form edits', () => {
  it('reads the form fields', () => {
    expect(readForm(USER)).toEqual({
      displayName: 'User',
      group: 'auth',
      properties: [
        { name: 'email', type: 'Email', nullable: false, unique: true, length: '' },
        { name: 'name', type: 'String', nullable: false, unique: false, length: '100' },
      ],
    });
    expect(readForm('a: [')).toBeNull();
  });

  it('changes one field and keeps comments and order', () => {
    const out = setPropertyField(USER, 'email', 'nullable', true);
    expect(out).toContain('# People who sign in.');
    expect(out).toContain('# one account per address');
    expect(out.indexOf('email:')).toBeLessThan(out.indexOf('name:'));
    expect(readForm(out)!.properties[0]!.nullable).toBe(true);
    const cleared = setPropertyField(out, 'email', 'nullable', false);
    expect(cleared).not.toContain('nullable');
  });

  it('writes a numeric length as a number and anything else as text the checks reject', () => {
    expect(setPropertyField(USER, 'name', 'length', '255')).toContain('length: 255');
    expect(validateSchemaText(setPropertyField(USER, 'name', 'length', '25x'))).toEqual([
      'property "name": length must be a positive whole number',
    ]);
  });

  it('an emptied type is caught before saving', () => {
    expect(validateSchemaText(setPropertyField(USER, 'name', 'type', ''))).toEqual(['property "name": type is required']);
  });

  it('adds and removes properties, also from an empty flow map', () => {
    const fresh = 'displayName: Blog Post\ngroup: blog\n\nproperties: {}\n';
    const added = addProperty(fresh, 'title', 'String');
    expect(readForm(added)!.properties).toEqual([{ name: 'title', type: 'String', nullable: false, unique: false, length: '' }]);
    expect(validateSchemaText(added)).toEqual([]);
    expect(addProperty(added, 'title', 'Int')).toBe(added);
    expect(readForm(removeProperty(added, 'title'))!.properties).toEqual([]);
  });

  it('sets and clears a top-level field', () => {
    expect(readForm(setTopField(USER, 'displayName', 'Member'))!.displayName).toBe('Member');
    expect(setTopField(USER, 'group', '')).not.toContain('group:');
  });
});

describe('an edit changes only its own lines', () => {
  const FILE = `displayName: Post  # shown in menus
properties:
  title:
    type: String
    length: 150
  tags:
    type: Json
    default: ["a", 'b']

policies:
  - permit: [view, list]
`;
  const FOUR = 'properties:\r\n    title:\r\n        type: String\r\n    body:\r\n        type: Text\r\n';

  it.each<[string, (text: string) => string, string, string]>([
    ['a value', (t) => setPropertyField(t, 'title', 'length', '200'), FILE, FILE.replace('150', '200')],
    ['a type', (t) => setPropertyField(t, 'tags', 'type', 'Text'), FILE, FILE.replace('Json', 'Text')],
    ['a text that needs quotes', (t) => setTopField(t, 'displayName', 'a: b'), FILE, FILE.replace('Post', '"a: b"')],
    [
      'a new attribute',
      (t) => setPropertyField(t, 'title', 'nullable', true),
      FILE,
      FILE.replace('150\n', '150\n    nullable: true\n'),
    ],
    ['a removed attribute', (t) => setPropertyField(t, 'title', 'length', ''), FILE, FILE.replace('    length: 150\n', '')],
    ['a new top-level key', (t) => setTopField(t, 'group', 'blog'), FILE, `${FILE}group: blog\n`],
    [
      'a new property',
      (t) => addProperty(t, 'slug', 'String'),
      FILE,
      FILE.replace("'b']\n", "'b']\n  slug:\n    type: String\n"),
    ],
    ['a removed property', (t) => removeProperty(t, 'title'), FILE, FILE.replace(/ {2}title:\n.*\n.*\n/, '')],
    [
      'the last property',
      (t) => removeProperty(t, 'title'),
      'properties:  # c\n  title:\n    type: String\npolicies:\n  - permit: [view]\n',
      'properties: {}  # c\npolicies:\n  - permit: [view]\n',
    ],
    [
      'the first property in place of {}',
      (t) => addProperty(t, 'title', 'String'),
      'displayName: Tag\n\nproperties: {}  # none yet\npolicies:\n  - permit: [view]\n',
      'displayName: Tag\n\nproperties:  # none yet\n  title:\n    type: String\npolicies:\n  - permit: [view]\n',
    ],
    [
      'the first property of a file without any',
      (t) => addProperty(t, 'title', 'String'),
      'displayName: Tag  # t',
      'displayName: Tag  # t\nproperties:\n  title:\n    type: String\n',
    ],
    [
      'four blanks and CR LF',
      (t) => addProperty(setPropertyField(t, 'body', 'unique', true), 'slug', 'String'),
      FOUR,
      `${FOUR}        unique: true\r\n    slug:\r\n        type: String\r\n`,
    ],
    ['nothing to change', (t) => setPropertyField(t, 'title', 'unique', false), FILE, FILE],
  ])('%s', (_, change, before, after) => {
    const out = change(before);
    expect(out).toBe(after);
    expect(validateSchemaText(out)).toEqual([]);
  });

  it('rewrites a layout it cannot edit in place, keeping every value', () => {
    const flow = 'properties:\n  title: {type: String}\npolicies:\n  - permit: [view]\n';
    const out = setPropertyField(flow, 'title', 'length', '20');
    expect(readForm(out)!.properties[0]!.length).toBe('20');
    expect(validateSchemaText(out)).toEqual([]);
  });
});
