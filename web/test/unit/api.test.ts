import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  decodeDatabaseFigures,
  decodeHistory,
  decodeQueryAnswer,
  decodeSchema,
  decodeSignedIn,
  decodeSources,
} from "../../src/api/answers.js";
import { historyPath, queryBody, schemaPath } from "../../src/api/requests.js";
import { allows, signedInText } from "../../src/logic/roles.js";
import type { Parameters } from "../../src/api/types.js";

describe("query answers", () => {
  test("each column type with its cells, null in any of them", () => {
    // As POST /api/query writes it for MATCH (a)-[r]->(b) RETURN a, r, b.value, collect(b.value), count(*).
    const body =
      '{"items":[[{"_id":"1","type":"server","key":"alpha"},{"_id":"","from_id":"1","to_id":"2","type":"hosts"},"api",["api","db"],"2"],' +
      '[null,null,null,[],"0"]],"columns":[{"name":"a","type":"asset"},{"name":"r","type":"relation"},' +
      '{"name":"b.value","type":"property"},{"name":"collect(b.value)","type":"list"},{"name":"count(*)","type":"property"}],' +
      '"execution_time_ms":3}\n';
    const decoded = decodeQueryAnswer(body);
    assert.ok(decoded.ok, decoded.ok ? "" : decoded.error);
    assert.deepEqual(decoded.value, JSON.parse(body));
  });

  test("stored properties: assets and relations with theirs and their first and last seen, values in their own JSON type", () => {
    // MATCH (h:host)-[r:runs]->(s) RETURN h, r, h.score, h.public, h.roles, properties(s), h.none, collect(h.score)
    const host =
      '{"_id":"7","type":"host","key":"web-01","properties":{"os":"debian","public":true,"score":7.5},' +
      '"first_seen":"2026-12-21T03:08:43.713Z","last_seen":"2026-12-21T04:00:00.000Z"}';
    const runs = '{"_id":"12","from_id":"7","to_id":"9","type":"runs","properties":{},"first_seen":"2026-12-21T03:08:43.713Z","last_seen":null}';
    const body =
      `{"items":[[${host},${runs},7.5,true,["admin","dev"],{"version":"1.22"},null,[7.5,1,"x"]]],"columns":[` +
      ["h:asset", "r:relation", "h.score:property", "h.public:property", "h.roles:property", "properties(s):property", "h.none:property", "collect(h.score):list"]
        .map((column) => `{"name":"${column.split(":")[0]}","type":"${column.split(":")[1]}"}`)
        .join(",") +
      '],"execution_time_ms":2}';
    const decoded = decodeQueryAnswer(body);
    assert.ok(decoded.ok, decoded.ok ? "" : decoded.error);
    assert.deepEqual(decoded.value, JSON.parse(body));
  });

  test("a row longer than its columns ends in properties", () => {
    const decoded = decodeQueryAnswer('{"items":[["x","y"]],"columns":[{"name":"p","type":"property"}],"execution_time_ms":0}');
    assert.ok(decoded.ok);
    assert.deepEqual(decoded.value.items, [["x", "y"]]);
  });

  test("a shape the console cannot read is named where it breaks", () => {
    const columns = '"columns":[{"name":"a","type":"asset"},{"name":"n","type":"list"}]';
    const cases: [string, string][] = [
      ["[]", "the answer is an array, not an object"],
      ['{"items":[],"execution_time_ms":1}', "columns is missing, not an array"],
      ['{"items":[],"columns":[{"name":"a","type":"map"}],"execution_time_ms":1}', 'columns[0].type is "map", not one of asset, relation, property, list'],
      ['{"items":[],"columns":[{"type":"asset"}],"execution_time_ms":1}', "columns[0].name is missing, not a string"],
      [`{"items":[[{"_id":"1","type":"t"},[]]],${columns},"execution_time_ms":1}`, "items[0][0].key is missing, not a string"],
      [`{"items":[[null,"a"]],${columns},"execution_time_ms":1}`, "items[0][1] is a string, not an array"],
      [`{"items":[[{"_id":"1","type":"t","key":"k","properties":[]},null]],${columns},"execution_time_ms":1}`, "items[0][0].properties is an array, not an object"],
      [`{"items":[[{"_id":"1","type":"t","key":"k","first_seen":5},null]],${columns},"execution_time_ms":1}`, "items[0][0].first_seen is a number, not a string"],
      [`{"items":[null],${columns},"execution_time_ms":1}`, "items[0] is null, not an array"],
      [`{"items":[],${columns},"execution_time_ms":"1"}`, "execution_time_ms is a string, not a count"],
      [`{"items":[],${columns},"execution_time_ms":-1}`, "execution_time_ms is a number, not a count"],
    ];
    for (const [body, error] of cases) {
      assert.deepEqual(decodeQueryAnswer(body), { ok: false, error: `The service answered an unexpected shape: ${error}` }, body);
    }
  });

  test("a text that is not JSON is quoted in part", () => {
    const decoded = decodeQueryAnswer("<html>" + "x".repeat(500));
    assert.equal(decoded.ok, false);
    assert.equal(decoded.ok ? "" : decoded.error, `The service answered something other than JSON: <html>${"x".repeat(194)}`);
  });
});

describe("the other answers", () => {
  test("schema, figures and sources as the service writes them", () => {
    const schema = '{"vertices":["server","service"],"edges":[{"from_type":"server","relation_type":"hosts","to_type":"service"}]}';
    assert.deepEqual(decodeSchema(schema), { ok: true, value: JSON.parse(schema) });
    assert.deepEqual(decodeSchema('{"vertices":[],"edges":[]}'), { ok: true, value: { vertices: [], edges: [] } });
    assert.deepEqual(decodeDatabaseFigures('{"assets_count":12,"relations_count":0}\n'), {
      ok: true,
      value: { assets_count: 12, relations_count: 0 },
    });
    assert.deepEqual(decodeSources('["inventory","scanner"]\n'), { ok: true, value: ["inventory", "scanner"] });
  });

  test("a schema with the properties of each type, a description where declared", () => {
    const schema =
      '{"vertices":["host"],"edges":[],"asset_properties":{"host":[{"name":"os","kinds":["string"],"description":"OS name"},' +
      '{"name":"port","kinds":["integer","string"]}]},"relation_properties":{"runs":[{"name":"since","kinds":["string"]}]}}';
    assert.deepEqual(decodeSchema(schema), { ok: true, value: JSON.parse(schema) });
    // A description the service writes as null is as good as none.
    const plain = decodeSchema('{"vertices":[],"edges":[],"asset_properties":{"__proto__":[{"name":"a","kinds":[],"description":null}]}}');
    assert.ok(plain.ok);
    assert.deepEqual(Object.entries(plain.value.asset_properties ?? {}), [["__proto__", [{ name: "a", kinds: [] }]]]);
  });

  test("their faults", () => {
    const cases: [ReturnType<typeof decodeSchema | typeof decodeDatabaseFigures | typeof decodeSources>, string][] = [
      [decodeSchema('{"vertices":null,"edges":[]}'), "vertices is null, not an array"],
      [decodeSchema('{"vertices":[],"edges":[{"from_type":"a","to_type":"b"}]}'), "edges[0].relation_type is missing, not a string"],
      [decodeDatabaseFigures('{"assets_count":1.5,"relations_count":0}'), "assets_count is a number, not a count"],
      [decodeDatabaseFigures('{"assets_count":1}'), "relations_count is missing, not a count"],
      [decodeSchema('{"vertices":[],"edges":[],"asset_properties":[]}'), "asset_properties is an array, not an object"],
      [decodeSchema('{"vertices":[],"edges":[],"asset_properties":{"host":{}}}'), "asset_properties.host is an object, not an array"],
      [decodeSchema('{"vertices":[],"edges":[],"relation_properties":{"runs":[{"name":"a","kinds":[1]}]}}'), "relation_properties.runs[0].kinds[0] is a number, not a string"],
      [decodeSchema('{"vertices":[],"edges":[],"asset_properties":{"host":[{"kinds":[]}]}}'), "asset_properties.host[0].name is missing, not a string"],
      [decodeSources('{"inventory":true}'), "sources is an object, not an array"],
      [decodeSources('["a",null]'), "sources[1] is null, not a string"],
    ];
    for (const [decoded, error] of cases) {
      assert.deepEqual(decoded, { ok: false, error: `The service answered an unexpected shape: ${error}` });
    }
  });
});

describe("query requests", () => {
  test("the text alone, or with its parameters as JSON carries them", () => {
    assert.deepEqual(queryBody({ q: "MATCH (n) RETURN n" }), { ok: true, value: '{"q":"MATCH (n) RETURN n"}' });
    assert.deepEqual(queryBody({ q: "MATCH (n) RETURN n", params: {} }), { ok: true, value: '{"q":"MATCH (n) RETURN n"}' });
    const params: Parameters = { id: "4'2\\\"", n: -3, x: 0.5, yes: false, none: null, names: ["a", 1, true, null], empty: [] };
    const body = queryBody({ q: "MATCH (a) WHERE a.id = $id RETURN a", params });
    assert.ok(body.ok);
    assert.deepEqual(JSON.parse(body.value), { q: "MATCH (a) WHERE a.id = $id RETURN a", params });
  });

  test("values JSON would change or the service refuses fail with their name", () => {
    const cases: [unknown, string][] = [
      [Number.NaN, "Parameter p is NaN: a number parameter must be finite"],
      [Number.POSITIVE_INFINITY, "Parameter p is Infinity: a number parameter must be finite"],
      [[1, Number.NEGATIVE_INFINITY], "Parameter p is -Infinity: a number parameter must be finite"],
      [[["nested"]], "Parameter p must be a string, a number, a boolean, null or a list of those"],
      [{ a: 1 }, "Parameter p must be a string, a number, a boolean, null or a list of those"],
      [undefined, "Parameter p must be a string, a number, a boolean, null or a list of those"],
    ];
    for (const [value, error] of cases) {
      assert.deepEqual(queryBody({ q: "RETURN $p", params: { p: value as Parameters[string] } }), { ok: false, error }, String(value));
    }
  });

  test("schema paths: all sources, some, none", () => {
    assert.equal(schemaPath(), "api/schema");
    assert.equal(schemaPath(["inventory", "a b"]), "api/schema?sources=inventory,a%20b");
    assert.equal(schemaPath([]), "api/schema?sources=");
  });
});

describe("sign-in and the server's history", () => {
  test("the sign-in decodes, open or signed in, and refuses an unknown role", () => {
    assert.deepEqual(decodeSignedIn('{"user":"rita","role":"reader","key_id":3,"authentication":true}'), {
      ok: true,
      value: { user: "rita", role: "reader", key_id: 3, authentication: true },
    });
    assert.deepEqual(decodeSignedIn('{"user":null,"role":"admin","key_id":null,"authentication":false}'), {
      ok: true,
      value: { user: null, role: "admin", key_id: null, authentication: false },
    });
    const boss = decodeSignedIn('{"user":"x","role":"boss","key_id":null,"authentication":true}');
    assert.equal(boss.ok, false);
    assert.match((boss as { error: string }).error, /role is a string, not reader, operator or admin/);
    assert.equal(decodeSignedIn('{"user":"x","role":"admin","key_id":null}').ok, false);
  });

  test("history rows decode and the path names the user", () => {
    const body = '[{"id":2,"at":"2026-12-21T07:00:00Z","user":"rita","key_id":null,"address":"127.0.0.1","query":"MATCH (a) RETURN a","status":"SUCCESS","execution_time_ms":1,"error":null}]';
    assert.deepEqual(decodeHistory(body), {
      ok: true,
      value: [{ id: 2, at: "2026-12-21T07:00:00Z", user: "rita", query: "MATCH (a) RETURN a", status: "SUCCESS" }],
    });
    assert.equal(decodeHistory('[{"id":1,"at":"x","user":null,"query":"q","status":"DONE"}]').ok, false);
    assert.equal(historyPath(), "api/history");
    assert.equal(historyPath("a b&c"), "api/history?user=a%20b%26c");
  });

  test("each role allows what the ones below it do", () => {
    assert.deepEqual(
      (["reader", "operator", "admin"] as const).map((held) => [allows(held, "reader"), allows(held, "operator"), allows(held, "admin")]),
      [
        [true, false, false],
        [true, true, false],
        [true, true, true],
      ],
    );
    assert.equal(signedInText({ user: "rita", role: "reader", key_id: null, authentication: true }), "Signed in as rita (reader)");
    assert.equal(signedInText({ user: "bob", role: "operator", key_id: 4, authentication: true }), "Signed in as bob (operator) with API key 4");
    assert.equal(signedInText({ user: null, role: "admin", key_id: null, authentication: false }), "Open access: no sign-in is configured");
  });
});
