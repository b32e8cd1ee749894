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
