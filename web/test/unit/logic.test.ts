import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { Column, QueryAnswer } from "../../src/api/types.js";
import { cellText, assetsById } from "../../src/logic/cells.js";
import { csvField, toCSV } from "../../src/logic/csv.js";
import { placesIn, rangeAt } from "../../src/logic/errors.js";
import { TypeColours, toGraphElements } from "../../src/logic/graph.js";
import { QueryHistory, kHistoryKey } from "../../src/logic/history.js";
import { cypherName, exampleQueries, neighboursQuery, relationQuery } from "../../src/logic/queries.js";

const alpha = { _id: "1", type: "server", key: "alpha" };
const api = { _id: "2", type: "service", key: "api" };
const db = { _id: "3", type: "service", key: "db" };
const hosts = (from: string, to: string) => ({ _id: "", from_id: from, to_id: to, type: "hosts" });

function answer(items: QueryAnswer["items"], names = ["a", "r", "b"], types: Column["type"][] = ["asset", "relation", "asset"]): QueryAnswer {
  return {
    items,
    columns: names.map((name, i): Column => ({ name, type: types[i] ?? "property" })),
    execution_time_ms: 1,
  };
}

describe("rows to graph elements", () => {
  test("every asset and relation once, a relation of two sources as one edge", () => {
    const rows = answer([
      [alpha, hosts("1", "2"), api],
      [alpha, hosts("1", "2"), api], // the same relation, sent by a second source
      [alpha, hosts("1", "3"), db],
    ]);
    const graph = toGraphElements(rows);
    assert.deepEqual(graph.nodes.map((node) => node.id).sort(), ["1", "2", "3"]);
    assert.deepEqual(graph.edges, [
      { id: "1-hosts->2", source: "1", target: "2", type: "hosts" },
      { id: "1-hosts->3", source: "1", target: "3", type: "hosts" },
    ]);
  });

  test("ends missing from the result become nodes known by id only; properties draw nothing", () => {
    const graph = toGraphElements(answer([[hosts("7", "8"), "x", null]], ["r", "p", "q"]));
    assert.deepEqual(graph.nodes, [
      { id: "7", type: "", key: "#7", known: false },
      { id: "8", type: "", key: "#8", known: false },
    ]);
    assert.equal(graph.edges.length, 1);
    assert.deepEqual(toGraphElements(answer([["a", null]], ["x", "y"])), { nodes: [], edges: [] });
  });

  test("an expansion adds to what is drawn and completes placeholder nodes", () => {
    const first = toGraphElements(answer([[hosts("1", "2")]], ["r"]));
    const merged = toGraphElements(answer([[alpha, hosts("1", "2"), api], [alpha, hosts("1", "3"), db]]), first);
    assert.deepEqual(merged.nodes.map((node) => [node.id, node.known]).sort(), [["1", true], ["2", true], ["3", true]]);
    assert.equal(merged.edges.length, 2);
  });

  test("colours: one per type, stable, distinct for the first types", () => {
    const colours = new TypeColours();
    const types = ["address", "host", "network", "server", "service", "software", "source", "team", "user"];
    const assigned = types.map((type) => colours.of(type));
    assert.equal(new Set(assigned).size, types.length);
    assert.deepEqual(types.map((type) => colours.of(type)), assigned);
    assert.notEqual(colours.of(""), colours.of("x"));
  });
});

describe("paths", () => {
  const team = { _id: "4", type: "team", key: "ops" };
  const owns = (from: string, to: string) => ({ _id: "30", from_id: from, to_id: to, type: "owns" });
  // As the service writes p for MATCH p = (a:team)-[:owns]->(s)-[:hosts]->(v) and for the same walk
  // from its far end, MATCH p = (v)<-[:hosts]-(s)<-[:owns]-(a): relations keep their own direction.
  const forward = { nodes: [team, alpha, api], relations: [owns("4", "1"), hosts("1", "2")] };
  const backward = { nodes: [api, alpha, team], relations: [hosts("1", "2"), owns("4", "1")] };

  test("a path reads as its walk, a step against a relation's direction pointing back", () => {
    const rows = answer([[forward], [backward], [{ nodes: [db], relations: [] }], [null]], ["p"], ["path"]);
    const assets = assetsById(rows);
    assert.deepEqual(rows.items.map((row) => cellText(row[0], assets)), [
      "(team ops)-[owns]->(server alpha)-[hosts]->(service api)",
      "(service api)<-[hosts]-(server alpha)<-[owns]-(team ops)",
      "(service db)",
      "null",
    ]);
    assert.equal(toCSV(rows).split("\r\n")[1], "(team ops)-[owns]->(server alpha)-[hosts]->(service api)");
  });

  test("a path's nodes and relations are drawn once each, and so are those of lists", () => {
    const graph = toGraphElements(answer([[forward, backward]], ["p", "q"], ["path", "path"]));
    assert.deepEqual(graph.nodes.map((node) => [node.id, node.known]).sort(), [["1", true], ["2", true], ["4", true]]);
    assert.deepEqual(graph.edges.map((edge) => [edge.id, edge.source, edge.target]).sort(), [["1-hosts->2", "1", "2"], ["30", "4", "1"]]);
    // nodes(p) and relationships(p); a list of values draws nothing, maps named like fields neither.
    const lists = toGraphElements(
      answer([[[team, alpha], [owns("4", "1")], ["x", 1, { key: "k", type: "t" }, { from_id: "1", to_id: "2" }]]], ["n", "r", "v"], ["list", "list", "list"]),
    );
    assert.deepEqual(lists.nodes.map((node) => node.id).sort(), ["1", "4"]);
    assert.deepEqual(lists.edges.map((edge) => edge.id), ["30"]);
    // In the table, such lists name their elements; values stay JSON.
    const listed = answer([[[team, alpha], [owns("4", "1")], ["x", { key: "k" }]]], ["n", "r", "v"], ["list", "list", "list"]);
    const named = assetsById(listed);
    assert.deepEqual(listed.items[0].map((cell) => cellText(cell, named)), [
      "[team ops, server alpha]",
      "[(team ops)-[owns]->(server alpha)]",
      '["x",{"key":"k"}]',
    ]);
    // A relation names its ends from a path in another column.
    const assets = assetsById(answer([[forward, hosts("1", "2")]], ["p", "r"], ["path", "relation"]));
    assert.equal(cellText(hosts("1", "2"), assets), "(server alpha)-[hosts]->(service api)");
  });
});

describe("cells", () => {
  test("assets as type and value, relations as from, type and to, null as null", () => {
    const rows = answer([[alpha, hosts("1", "2"), api, null], [alpha, hosts("1", "9"), api, "v"]], ["a", "r", "b", "p"]);
    const assets = assetsById(rows);
    assert.deepEqual(
      rows.items.map((row) => row.map((cell) => cellText(cell, assets))),
      [
        ["server alpha", "(server alpha)-[hosts]->(service api)", "service api", "null"],
        ["server alpha", "(server alpha)-[hosts]->(#9)", "service api", "v"],
      ],
    );
  });

  test("a list as its JSON text, in the table and in the CSV alike", () => {
    const rows = answer([[["api", "db, \"x\""]], [[]], [null]], ["names"], ["list"]);
    const assets = assetsById(rows);
    assert.deepEqual(rows.items.map((row) => cellText(row[0], assets)), ['["api","db, \\"x\\""]', "[]", "null"]);
    assert.equal(toCSV(rows), 'names\r\n"[""api"",""db, \\""x\\""""]"\r\n[]\r\n\r\n');
  });
});

describe("CSV export", () => {
  test("a header, CRLF rows, quoting where needed, empty for null", () => {
    const rows = answer([[alpha, hosts("1", "2"), api, 'say "hi", twice\nok'], [alpha, hosts("1", "2"), api, null]], ["a", "r", "b", "note"]);
    assert.equal(
      toCSV(rows),
      'a,r,b,note\r\n' +
        'server alpha,(server alpha)-[hosts]->(service api),service api,"say ""hi"", twice\nok"\r\n' +
        "server alpha,(server alpha)-[hosts]->(service api),service api,\r\n",
    );
    assert.equal(toCSV(answer([], ["only"])), "only\r\n");
  });

  test("formulas stay text, numbers stay numbers", () => {
    const cases: [string, string][] = [
      ["=SUM(A1)", "'=SUM(A1)"],
      ["+cmd", "'+cmd"],
      ["@x", "'@x"],
      ["-5", "-5"],
      ["+1.5e3", "+1.5e3"],
      ["-a,b", `"'-a,b"`],
      ["plain", "plain"],
    ];
    for (const [input, expected] of cases) assert.equal(csvField(input), expected, input);
  });
});

describe("error places", () => {
  test("every line:column of a message", () => {
    assert.deepEqual(placesIn("Parsing errors detected: line 1:9 - no viable, line 2:0 - extraneous"), [
      { line: 1, column: 9 },
      { line: 2, column: 0 },
    ]);
    assert.deepEqual(placesIn("Error 1064: near 'x'"), []);
  });

  test("the word at the place, one character otherwise, the last one past the end", () => {
    const text = "MATCH (n RETURN n\nRETURN x";
    const cases: [number, number, string][] = [
      [1, 9, "RETURN"],
      [1, 6, "("],
      [2, 7, "x"],
      [2, 40, "x"],
      [9, 0, "x"],
      [1, 17, "n"], // at the end of a line: its last character
    ];
    for (const [line, column, marked] of cases) {
      const range = rangeAt(text, { line, column });
      assert.ok(range, `${line}:${column}`);
      assert.equal(text.slice(range.from, range.to), marked, `${line}:${column}`);
    }
    assert.equal(rangeAt("", { line: 1, column: 0 }), null);
  });
});

describe("query history", () => {
  function memory() {
    const data = new Map<string, string>();
    return { data, getItem: (key: string) => data.get(key) ?? null, setItem: (key: string, value: string) => void data.set(key, value) };
  }

  test("newest first, no duplicates, the last 100, searchable without regard to case", () => {
    const store = memory();
    const history = new QueryHistory(store);
    for (let i = 0; i < 105; i++) history.add(`MATCH (n) RETURN n LIMIT ${i}`);
    history.add("MATCH (n) RETURN n LIMIT 50");
    history.add("  ");
    const list = history.list();
    assert.equal(list.length, 100);
    assert.equal(list[0], "MATCH (n) RETURN n LIMIT 50");
    assert.equal(list[1], "MATCH (n) RETURN n LIMIT 104");
    assert.equal(list.filter((item) => item.endsWith("LIMIT 50")).length, 1);
    assert.ok(!list.includes("MATCH (n) RETURN n LIMIT 4"));
    assert.deepEqual(history.search("limit 10"), ["MATCH (n) RETURN n LIMIT 104", "MATCH (n) RETURN n LIMIT 103", "MATCH (n) RETURN n LIMIT 102", "MATCH (n) RETURN n LIMIT 101", "MATCH (n) RETURN n LIMIT 100", "MATCH (n) RETURN n LIMIT 10"]);
  });

  test("a damaged store reads as empty", () => {
    const store = memory();
    store.setItem(kHistoryKey, "{not json");
    assert.deepEqual(new QueryHistory(store).list(), []);
    store.setItem(kHistoryKey, JSON.stringify(["a", 3, null, "b"]));
    assert.deepEqual(new QueryHistory(store).list(), ["a", "b"]);
  });
});

describe("queries written for the user", () => {
  test("a relation type of the schema, names quoted where needed", () => {
    assert.equal(
      relationQuery({ from_type: "server", relation_type: "hosts", to_type: "service" }),
      "MATCH (a:server)-[r:hosts]->(b:service) RETURN a, r, b LIMIT 25",
    );
    assert.equal(
      relationQuery({ from_type: "web server", relation_type: "runs-on", to_type: "odd`type" }),
      "MATCH (a:`web server`)-[r:`runs-on`]->(b:`odd``type`) RETURN a, r, b LIMIT 25",
    );
    assert.equal(cypherName("_x9"), "_x9");
  });

  test("neighbours of an asset by its id, the id as a parameter, a number when it is one", () => {
    const text = "MATCH (a)-[r]-(b) WHERE a.id = $id RETURN a, r, b LIMIT 100";
    assert.deepEqual(neighboursQuery("42"), { q: text, params: { id: 42 } });
    assert.deepEqual(neighboursQuery("1234567890123456"), { q: text, params: { id: "1234567890123456" } });
    assert.deepEqual(neighboursQuery("4'2\\"), { q: text, params: { id: "4'2\\" } });
  });

  test("examples follow the schema", () => {
    assert.deepEqual(exampleQueries({ vertices: [], edges: [] }).map((example) => example.query), ["MATCH (n) RETURN n LIMIT 25"]);
    const queries = exampleQueries({
      vertices: ["team", "server"],
      edges: [
        { from_type: "team", relation_type: "owns", to_type: "server" },
        { from_type: "server", relation_type: "hosts", to_type: "service" },
      ],
    }).map((example) => example.query);
    assert.deepEqual(queries, [
      "MATCH (n) RETURN n LIMIT 25",
      "MATCH (a:server) RETURN a LIMIT 25",
      "MATCH (a:server) RETURN count(a)",
      "MATCH (a:server)-[r:hosts]->(b:service) RETURN a, r, b LIMIT 25",
      "MATCH (a:team)-[r:owns]->(b:server) RETURN a, r, b LIMIT 25",
      "MATCH (a:server)-[r:hosts]->(b) WHERE a.value STARTS WITH 'a' RETURN a.value, b.value LIMIT 25",
    ]);
  });
});
