import { describe, expect, it } from 'vitest';
import { Api, ApiError, apiPath, limitNote, rowPath, tableQueryString, toQueryResult } from './api';

type Call = { url: string; init?: RequestInit };

function fakeFetch(status: number, body: string, statusText = '') {
  const calls: Call[] = [];
  const fn = async (url: string, init?: RequestInit) => {
    calls.push({ url, init });
    return new Response(body, { status, statusText });
  };
  return { calls, api: new Api(fn) };
}

describe('apiPath', () => {
  it.each([
    [['schemas', 'User'], '/api/schemas/User'],
    [['schemas', 'a/b'], '/api/schemas/a%2Fb'],
    [['db', 'main', 'tables', 'my table', 'rows', 'id', '50%/x?#'], '/api/db/main/tables/my%20table/rows/id/50%25%2Fx%3F%23'],
    [['schemas', 'Ünïcode'], '/api/schemas/%C3%9Cn%C3%AFcode'],
  ])('encodes each segment of %j', (segments, expected) => {
    expect(apiPath(...segments)).toBe(expected);
  });
});

describe('rowPath', () => {
  it.each([
    [[['id', '42']], '/api/db/main/tables/items/rows/id/42'],
    [[['post_id', '1'], ['tag_id', '2']], '/api/db/main/tables/items/rows/post_id/1?keyCol=tag_id&keyVal=2'],
    [[['a', 'x/y'], ['b', 'AAH/'], ['c', '&=']], '/api/db/main/tables/items/rows/a/x%2Fy?keyCol=b&keyVal=AAH%2F&keyCol=c&keyVal=%26%3D'],
  ] as [[string, string][], string][])('addresses a row by every key column: %j', (key, expected) => {
    expect(rowPath('main', 'items', key)).toBe(expected);
  });
});

describe('Api.request', () => {
  it('sends a JSON body with its content type, and none without a body', async () => {
    const { calls, api } = fakeFetch(200, '{"filePath":"schemas/A.yaml","name":"A"}');
    await api.updateSchema('A', 'x: 1\n');
    expect(calls[0]!.init!.method).toBe('PUT');
    expect(calls[0]!.init!.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(JSON.parse(calls[0]!.init!.body as string)).toEqual({ rawYaml: 'x: 1\n' });
    await api.deleteSchema('A');
    expect(calls[1]!.init!.body).toBeUndefined();
    expect(calls[1]!.init!.headers).toEqual({});
  });

  it.each([
    [409, '{"error":"schema \\"A\\" already exists"}', 'Conflict', 'schema "A" already exists'],
    [500, 'oops, not JSON', 'Internal Server Error', 'Internal Server Error'],
    [502, '', '', 'HTTP 502'],
    [400, '{"message":"no error key"}', 'Bad Request', 'Bad Request'],
  ])('a %i answer fails with the body error or the status text', async (status, body, statusText, text) => {
    const { api } = fakeFetch(status, body, statusText);
    const failure = await api.listSchemas().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).message).toBe(text);
    expect((failure as ApiError).status).toBe(status);
  });

  it('reports a network failure as an error of its own', async () => {
    const api = new Api(async () => {
      throw new TypeError('Failed to fetch');
    });
    await expect(api.connections()).rejects.toThrow('The server cannot be reached (Failed to fetch)');
  });

  it('sends the password only when one was typed', async () => {
    const { calls, api } = fakeFetch(200, '{"saved":true}');
    await api.saveCredentials('main', { host: 'h', port: '1', user: 'u', dbname: 'd' });
    await api.saveCredentials('main', { host: 'h', port: '1', user: 'u', dbname: 'd', pass: '' });
    await api.saveCredentials('main', { host: 'h', port: '1', user: 'u', dbname: 'd', pass: 's3cret' });
    const bodies = calls.map((c) => JSON.parse(c.init!.body as string));
    expect(bodies[0]).not.toHaveProperty('pass');
    expect(bodies[1]).not.toHaveProperty('pass');
    expect(bodies[2].pass).toBe('s3cret');
  });

  it('puts the table page query after the encoded path', async () => {
    const { calls, api } = fakeFetch(200, '{"columns":[],"rows":[],"page":1,"perPage":50,"total":0}');
    await api.tableData('main', 'order items', {
      page: 2,
      perPage: 50,
      sortCol: 'qty',
      sortDir: 'desc',
      filters: [{ col: 'name', op: 'like', val: 'a&b%' }],
    });
    expect(calls[0]!.url).toBe(
      '/api/db/main/tables/order%20items/data?page=2&perPage=50&sortCol=qty&sortDir=desc&filterCol=name&filterOp=like&filterVal=a%26b%25',
    );
  });
});

describe('tableQueryString', () => {
  it('repeats the filter keys in order and leaves out filters without a column and an unset sort', () => {
    const q = tableQueryString({
      page: 1,
      perPage: 50,
      filters: [
        { col: 'a', op: 'is null', val: '' },
        { col: '', op: '=', val: 'x' },
        { col: 'b', op: '>=', val: '3' },
      ],
    });
    expect(q).toBe('page=1&perPage=50&filterCol=a&filterOp=is+null&filterVal=&filterCol=b&filterOp=%3E%3D&filterVal=3');
  });
});

describe('toQueryResult', () => {
  it.each([
    [{ error: 'near "SELEC": syntax error' }, { kind: 'error', error: 'near "SELEC": syntax error' }],
    [
      { affected: 0, columns: ['n'], duration: '0.01s', limited: true, rows: [{ n: 1 }] },
      { kind: 'rows', columns: ['n'], rows: [{ n: 1 }], limited: true, duration: '0.01s' },
    ],
    [{ affected: 3, columns: [], duration: '0.00s', limited: false, rows: [] }, { kind: 'changed', affected: 3, duration: '0.00s' }],
    [
      { affected: 1, columns: [], duration: '0.00s', limited: false, rolledBack: true, rows: [] },
      { kind: 'changed', affected: 1, duration: '0.00s', rolledBack: true },
    ],
    [
      { affected: 0, columns: [], duration: '0.00s', limited: false, notificationsDropped: 3, rows: [] },
      { kind: 'changed', affected: 0, duration: '0.00s', notificationsDropped: 3 },
    ],
  ])('reads %j', (body, expected) => {
    expect(toQueryResult(body)).toEqual(expected);
  });
});

describe('limitNote', () => {
  it.each([
    [1000, 'limited to the first 1000; add a LIMIT of your own to see more'],
    [12, 'limited to the first 12, as the values reached 16 MB; select fewer or smaller columns to see more'],
    [0, 'none shown, as the first row alone holds more than 16 MB; select fewer or smaller columns'],
  ])('after %i rows', (rows, note) => {
    expect(limitNote(rows)).toBe(note);
  });
});
