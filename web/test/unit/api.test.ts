import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  decodeChanges,
  decodeDatabaseFigures,
  decodeHistory,
  decodeQueryAnswer,
  decodeSchema,
  decodeSignedIn,
  decodeSources,
} from "../../src/api/answers.js";
import { changesPath, historyPath, queryBody, schemaPath } from "../../src/api/requests.js";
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
      ['{"items":[],"columns":[{"name":"a","type":"map"}],"execution_time_ms":1}', 'columns[0].type is "map", not one of asset, relation, property, list, path'],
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

  test("path columns: nodes in walk order with the relations between them, and the moment echoed", () => {
    // MATCH p = (t:team)-[:owns]->(s)<-[:hosts]-(x) RETURN p, nodes(p), length(p), as of a moment.
    const team = '{"_id":"4","type":"team","key":"ops","properties":{},"first_seen":null,"last_seen":null}';
    const alpha = '{"_id":"1","type":"server","key":"alpha"}';
    const api = '{"_id":"2","type":"service","key":"api"}';
    const owns = '{"_id":"30","from_id":"4","to_id":"1","type":"owns","properties":{"since":2020}}';
    const hosts = '{"_id":"31","from_id":"1","to_id":"2","type":"hosts"}';
    const body =
      `{"items":[[{"nodes":[${team},${alpha},${api}],"relations":[${owns},${hosts}]},[${team},${alpha},${api}],2],` +
      `[{"nodes":[${alpha}],"relations":[]},[${alpha}],0],[null,null,null]],` +
      '"columns":[{"name":"p","type":"path"},{"name":"nodes(p)","type":"list"},{"name":"length(p)","type":"property"}],' +
      '"execution_time_ms":4,"as_of":"2026-12-20T12:00:00Z"}';
    const decoded = decodeQueryAnswer(body);
    assert.ok(decoded.ok, decoded.ok ? "" : decoded.error);
    assert.deepEqual(decoded.value, JSON.parse(body));
  });

  test("a path or a moment the console cannot read is named where it breaks", () => {
    const columns = '"columns":[{"name":"p","type":"path"}],"execution_time_ms":1';
    const alpha = '{"_id":"1","type":"server","key":"alpha"}';
    const hosts = '{"_id":"31","from_id":"1","to_id":"2","type":"hosts"}';
    const cases: [string, string][] = [
      [`{"items":[[[${alpha}]]],${columns}}`, "items[0][0] is an array, not an object"],
      [`{"items":[[{"nodes":[${alpha}]}]],${columns}}`, "items[0][0].relations is missing, not an array"],
      [`{"items":[[{"nodes":[],"relations":[]}]],${columns}}`, "items[0][0].nodes is missing, not a list of at least one node"],
      [`{"items":[[{"nodes":[${alpha}],"relations":[${hosts}]}]],${columns}}`, "items[0][0] has 1 nodes and 1 relations, not one relation fewer than nodes"],
      [`{"items":[[{"nodes":[{"_id":"1","type":"server"}],"relations":[]}]],${columns}}`, "items[0][0].nodes[0].key is missing, not a string"],
      [`{"items":[[{"nodes":[${alpha},${alpha}],"relations":[{"_id":"","to_id":"1","type":"x"}]}]],${columns}}`, "items[0][0].relations[0].from_id is missing, not a string"],
      [`{"items":[],${columns},"as_of":12}`, "as_of is a number, not a string"],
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

  test("figures with the counts per type", () => {
    const body = '{"assets_count":5,"relations_count":3,"asset_types":{"host":4,"team":1,"constructor":0},"relation_types":{"runs":3}}';
    assert.deepEqual(decodeDatabaseFigures(body), { ok: true, value: JSON.parse(body) });
    const faults: [string, string][] = [
      ['{"assets_count":1,"relations_count":0,"asset_types":[]}', "asset_types is an array, not an object"],
      ['{"assets_count":1,"relations_count":0,"asset_types":{"host":"1"}}', "asset_types.host is a string, not a count"],
      ['{"assets_count":1,"relations_count":0,"relation_types":{"runs":-1}}', "relation_types.runs is a number, not a count"],
    ];
    for (const [text, error] of faults) {
      assert.deepEqual(decodeDatabaseFigures(text), { ok: false, error: `The service answered an unexpected shape: ${error}` });
    }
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

  test("as of a moment: the moment goes in the body, a moment without Z fails before it is sent", () => {
    const body = queryBody({ q: "MATCH (n) RETURN n", params: { k: 1 }, as_of: "2026-12-20T12:00:00.250Z" });
    assert.ok(body.ok);
    assert.deepEqual(JSON.parse(body.value), { q: "MATCH (n) RETURN n", params: { k: 1 }, as_of: "2026-12-20T12:00:00.250Z" });
    for (const moment of ["2026-12-20T12:00:00", "2026-12-20", "yesterday", "2026-12-20T12:00:00Z "]) {
      assert.deepEqual(queryBody({ q: "RETURN 1", as_of: moment }), {
        ok: false,
        error: `As of must be a moment in UTC such as 2026-12-20T12:00:00Z, not "${moment}"`,
      });
    }
  });

  test("schema paths: all sources, some, none", () => {
    assert.equal(schemaPath(), "api/schema");
    assert.equal(schemaPath(["inventory", "a b"]), "api/schema?sources=inventory,a%20b");
    assert.equal(schemaPath([]), "api/schema?sources=");
  });
});

describe("changes", () => {
  test("each kind of change as GET /api/changes writes it, and the cursor of the next page", () => {
    const h1 = { type: "host", key: "h1" };
    const runs = { type: "runs", from: h1, to: { type: "software", key: "nginx" } };
    const page = {
      changes: [
        { at: "2026-12-21T10:00:00.123Z", change: "property_changed", source: "scanner", asset: h1, property: "os", old: "debian", new: { name: "x" } },
        { at: "2026-12-21T10:00:00.100Z", change: "property_changed", source: "scanner", relation: runs, property: "port", old: null, new: 443 },
        { at: "2026-12-21T09:00:00Z", change: "relation_removed", source: "scanner", relation: runs },
        { at: "2026-12-21T08:00:00Z", change: "asset_added", source: "inventory", asset: h1 },
        { at: "2026-12-21T07:00:00Z", change: "asset_removed", source: null, asset: h1 },
      ],
      next: "MjAyNi0xMi0yMQ",
    };
    assert.deepEqual(decodeChanges(JSON.stringify(page)), { ok: true, value: page });
    assert.deepEqual(decodeChanges('{"changes":[],"next":null}'), { ok: true, value: { changes: [], next: null } });
  });

  test("a change the console cannot read is named where it breaks", () => {
    const asset = '"asset":{"type":"host","key":"h1"}';
    const cases: [string, string][] = [
      ['{"changes":{},"next":null}', "changes is an object, not an array"],
      [`{"changes":[{"at":"t","change":"asset_moved","source":"s",${asset}}],"next":null}`, "changes[0].change is a string, not one of asset_added, asset_removed, relation_added, relation_removed, property_changed"],
      ['{"changes":[{"at":"t","change":"asset_added","source":"s"}],"next":null}', "changes[0].asset is missing, not an object"],
      [`{"changes":[{"at":"t","change":"relation_added","source":"s",${asset}}],"next":null}`, "changes[0].relation is missing, not an object"],
      ['{"changes":[{"at":"t","change":"relation_added","source":"s","relation":{"type":"r","from":{"type":"a","key":"b"}}}],"next":null}', "changes[0].relation.to is missing, not an object"],
      [`{"changes":[{"at":"t","change":"property_changed","source":"s",${asset},"old":1,"new":2}],"next":null}`, "changes[0].property is missing, not a string"],
      [`{"changes":[{"change":"asset_added","source":"s",${asset}}],"next":null}`, "changes[0].at is missing, not a string"],
      [`{"changes":[],"next":5}`, "next is a number, not a string"],
    ];
    for (const [body, error] of cases) {
      assert.deepEqual(decodeChanges(body), { ok: false, error: `The service answered an unexpected shape: ${error}` }, body);
    }
  });

  test("the path holds the window and the filters given, encoded; a moment is checked", () => {
    assert.deepEqual(changesPath({ since: "2026-12-20T12:00:00Z" }), { ok: true, value: "api/changes?since=2026-12-20T12%3A00%3A00Z" });
    assert.deepEqual(
      changesPath({ since: "2026-12-20T12:00:00.5Z", until: "2026-12-21T00:00:00Z", source: "a&b", type: "web host", limit: 100, after: "c+/=" }),
      {
        ok: true,
        value: "api/changes?since=2026-12-20T12%3A00%3A00.5Z&until=2026-12-21T00%3A00%3A00Z&source=a%26b&type=web+host&limit=100&after=c%2B%2F%3D",
      },
    );
    assert.deepEqual(changesPath({ since: "2026-12-20 12:00" }), {
      ok: false,
      error: 'Since must be a moment in UTC such as 2026-12-20T12:00:00Z, not "2026-12-20 12:00"',
    });
    assert.deepEqual(changesPath({ since: "2026-12-20T12:00:00Z", until: "2026-12-21T00:00:00+01:00" }), {
      ok: false,
      error: 'Until must be a moment in UTC such as 2026-12-20T12:00:00Z, not "2026-12-21T00:00:00+01:00"',
    });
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
