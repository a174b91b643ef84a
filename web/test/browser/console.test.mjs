// The console in Debian's headless Chromium against real services (started by
// tests/web/console_test.sh): LORVEX_OPEN_URL has no password, LORVEX_LOCKED_URL asks for one.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { get } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const openUrl = process.env.LORVEX_OPEN_URL;
const lockedUrl = process.env.LORVEX_LOCKED_URL;
const adminPassword = process.env.LORVEX_ADMIN_PASSWORD;
// A service whose users table holds rita (reader) and ada (admin), both with this password.
const usersUrl = process.env.LORVEX_USERS_URL;
const userPassword = process.env.LORVEX_USER_PASSWORD;
const output = process.env.LORVEX_OUTPUT_DIR;
// The scanner's token, to post bulks of its own between moments, and a moment before any bulk.
const scannerToken = process.env.LORVEX_SCANNER_TOKEN;
const startedAt = process.env.LORVEX_STARTED_AT;
const web = fileURLToPath(new URL("../..", import.meta.url));
const figures = {};

let browser;
// What the scanner posts (tests/web/console_test.sh): the sample graph of 180 hosts.
let sample;
const sampleAssets = (type) => sample.updates.asset_upserts.filter((asset) => asset.type === type);

async function openPage(url, { credentials, dark = false, context } = {}) {
  const page = await (context ?? browser).newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  await page.setViewport({ width: 1400, height: 900 });
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: dark ? "dark" : "light" }]);
  if (credentials) await page.authenticate(credentials);
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("body[data-editable=true]");
  return page;
}

async function openConsole(options, url = openUrl) {
  const page = await openPage(url, options);
  await page.waitForSelector("body[data-sidebar=loaded]");
  await page.waitForSelector("body[data-account=loaded]");
  return page;
}

// Closes a page that must have thrown nothing uncaught.
async function done(page) {
  const errors = page.errors;
  await page.close();
  assert.deepEqual(errors, []);
}

async function screenshot(page, name) {
  await page.screenshot({ path: join(output, `${name}.png`) });
}

const editorText = (page) =>
  page.$$eval(".cm-content .cm-line", (lines) => lines.map((line) => line.textContent).join("\n"));

// Types the query as a user would, then Ctrl+Enter; resolves once the answer or the error is shown.
async function typeAndRun(page, query) {
  const before = await page.$eval("#view-table", (element) => element.dataset.serial ?? "");
  await page.click(".cm-content");
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  await page.keyboard.press("Backspace");
  await page.keyboard.type(query);
  await page.keyboard.down("Control");
  await page.keyboard.press("Enter");
  await page.keyboard.up("Control");
  await page.waitForFunction(
    (previous) =>
      document.body.dataset.state === "idle" &&
      ((document.getElementById("view-table").dataset.serial ?? "") !== previous || !document.getElementById("error").hidden),
    {},
    before,
  );
}

async function showGraph(page) {
  const serial = await page.$eval("#view-table", (element) => element.dataset.serial);
  await page.click("#tab-graph");
  await page.waitForFunction((mark) => document.getElementById("view-graph").dataset.serial === mark, {}, serial);
  return page.$eval("#view-graph", (element) => ({ nodes: Number(element.dataset.nodes), edges: Number(element.dataset.edges) }));
}

const tableHeader = (page) => page.$$eval(".results-table th", (cells) => cells.map((cell) => cell.textContent));
const tableRows = (page) =>
  page.$$eval(".results-table tbody tr", (rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent)));

async function api(path, init) {
  const response = await fetch(new URL(path, openUrl), init);
  return { status: response.status, text: await response.text() };
}

async function count(query) {
  const answer = await api("api/query", { method: "POST", body: JSON.stringify({ q: query }) });
  return answer.status === 200 ? Number(JSON.parse(answer.text).items[0][0]) : -1;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Posts a bulk as the scanner, with its schema as before, and waits until `applied` counts `expected`.
async function postAsScanner(updates, applied, expected = 1) {
  const bulk = { asset_upserts: [], asset_removals: [], relation_upserts: [], relation_removals: [], ...updates };
  const answer = await api(`api/graph/update?token=${scannerToken}`, { method: "POST", body: JSON.stringify({ updates: bulk, schema: sample.schema }) });
  assert.equal(answer.status, 200, answer.text);
  const deadline = Date.now() + 30000;
  while ((await count(applied)) !== expected) {
    assert.ok(Date.now() < deadline, `the bulk did not arrive: ${applied}`);
    await sleep(50);
  }
}

// Sets the "as of" field (empty for now) as a user would.
async function setAsOf(page, moment) {
  await page.click("#as-of", { clickCount: 3 });
  await page.keyboard.press("Backspace");
  if (moment) await page.type("#as-of", moment);
}

const asOfMark = (page) => page.$eval("#as-of-mark", (element) => (element.hidden ? null : element.textContent));

before(async () => {
  assert.ok(
    openUrl && lockedUrl && adminPassword && usersUrl && userPassword && output && scannerToken && startedAt,
    "run through tests/web/console_test.sh",
  );
  // The importers post before the tests start; the updater applies them one after the other.
  sample = JSON.parse(execFileSync("node", [join(web, "sample", "sample-graph.mjs"), "180"], { encoding: "utf8" }));
  const hosts = sampleAssets("host").length;
  const deadline = Date.now() + 60000;
  while ((await count("MATCH (a:server)-[r:hosts]->(b) RETURN count(r)")) !== 3 || (await count("MATCH (h:host) RETURN count(h)")) !== hosts) {
    assert.ok(Date.now() < deadline, "the posted graphs did not arrive");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  browser = await puppeteer.launch({
    executablePath: process.env.LORVEX_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), "--disable-dev-shm-usage", "--disable-gpu", "--no-first-run"],
  });
});

after(async () => {
  await browser?.close();
  if (output && Object.keys(figures).length > 0) {
    writeFileSync(join(output, "console-figures.json"), JSON.stringify(figures, null, 2) + "\n");
    console.log(`Console figures: ${JSON.stringify(figures)}`);
  }
});

describe("query editor and results", () => {
  test("a query run with Ctrl+Enter fills the table and the graph", async () => {
    const page = await openConsole();
    await typeAndRun(page, "MATCH (s:server)-[h:hosts]->(v:service) RETURN s, h, v");
    assert.equal(await page.$eval("#error", (element) => element.hidden), true);
    assert.deepEqual(await tableHeader(page), ["sasset", "hrelation", "vasset"]);
    assert.deepEqual((await tableRows(page)).sort(), [
      ["server alpha", "server alpha –hosts→ service api", "service api"],
      ["server beta", "server beta –hosts→ service db", "service db"],
      ["server gamma", "server gamma –hosts→ service api", "service api"],
    ]);
    assert.match(await page.$eval("#summary", (element) => element.textContent), /^3 rows in \d+ ms$/);
    await screenshot(page, "table");

    assert.deepEqual(await showGraph(page), { nodes: 5, edges: 3 });
    await screenshot(page, "graph");

    // A click shows the asset's fields; a double click adds its neighbours (team ops owns alpha).
    const nodes = await page.evaluate(() => window.lorvexGraph.nodes());
    const alpha = nodes.find((node) => node.label === "server alpha");
    const box = await page.$eval("#graph", (element) => element.getBoundingClientRect().toJSON());
    await page.mouse.click(box.x + alpha.x, box.y + alpha.y);
    await page.waitForSelector("#details:not([hidden])");
    const fields = await page.$$eval("#details-fields div", (rows) => rows.map((row) => row.textContent));
    assert.deepEqual(fields.slice(1, 3), ["typeserver", "valuealpha"]);
    await screenshot(page, "graph-details");
    // The details, with the sources' claims, may cover the node: closed first.
    await page.click("#details-close");
    await new Promise((resolve) => setTimeout(resolve, 600));
    await page.mouse.click(box.x + alpha.x, box.y + alpha.y);
    await page.mouse.click(box.x + alpha.x, box.y + alpha.y);
    await page.waitForFunction(() => document.getElementById("view-graph").dataset.expanded !== undefined);
    assert.deepEqual(
      await page.$eval("#view-graph", (element) => [Number(element.dataset.nodes), Number(element.dataset.edges)]),
      [7, 5], // + team ops and source inventory; + owns and observed
    );

    // The downloads hold the answer as CSV and as the service sent it.
    const downloads = mkdtempSync(join(tmpdir(), "lorvex-downloads-"));
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    await page.click("#download-csv");
    await page.click("#download-json");
    const file = (name) => join(downloads, name);
    const deadline = Date.now() + 10000;
    while (!(existsSync(file("lorvex-result.csv")) && existsSync(file("lorvex-result.json")))) {
      assert.ok(Date.now() < deadline, "the downloads did not arrive");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const csv = readFileSync(file("lorvex-result.csv"), "utf8").split("\r\n");
    assert.equal(csv[0], "s,h,v");
    assert.deepEqual(csv.slice(1).sort(), [
      "",
      "server alpha,(server alpha)-[hosts]->(service api),service api",
      "server beta,(server beta)-[hosts]->(service db),service db",
      "server gamma,(server gamma)-[hosts]->(service api),service api",
    ]);
    assert.equal(JSON.parse(readFileSync(file("lorvex-result.json"), "utf8")).items.length, 3);
    rmSync(downloads, { recursive: true, force: true });

    await page.click("#tab-json");
    const shown = JSON.parse(await page.$eval("#view-json", (element) => element.textContent));
    assert.equal(shown.items.length, 3);
    assert.deepEqual(shown.columns.map((column) => column.type), ["asset", "relation", "asset"]);
    await screenshot(page, "json");
    await done(page);
  });

  test("a property column shows its values, and the arrows switch views", async () => {
    const page = await openConsole();
    await typeAndRun(page, "MATCH (s:server)-[:hosts]->(v:service) WHERE v.value = 'api' RETURN s.value, v.value");
    assert.deepEqual(await tableHeader(page), ["s.valueproperty", "v.valueproperty"]);
    assert.deepEqual((await tableRows(page)).sort(), [["alpha", "api"], ["gamma", "api"]]);
    await page.focus("#tab-table");
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.$eval("#tab-graph", (element) => element.getAttribute("aria-selected")), "true");
    assert.equal(await page.evaluate(() => document.activeElement.id), "tab-graph");
    await done(page);
  });

  test("a syntax error shows the server's message and marks its place", async () => {
    const page = await openConsole();
    const query = "MATCH (n RETURN n";
    await typeAndRun(page, query);
    const answer = await api("api/query", { method: "POST", body: JSON.stringify({ q: query }) });
    assert.equal(answer.status, 400);
    const message = await page.$eval("#error", (element) => (element.hidden ? null : element.textContent));
    assert.equal(message, answer.text.trim());
    const [, column] = message.match(/line 1:(\d+)/);
    const marked = await page.$$eval(".cm-error-mark", (marks) => marks.map((mark) => mark.textContent));
    assert.deepEqual(marked, [query.slice(Number(column)).match(/^\w+|^./)[0]]);
    await screenshot(page, "error");
    await done(page);
  });

  test("the history keeps the queries run, searchable, one click to reuse", async () => {
    const page = await openConsole();
    await typeAndRun(page, "MATCH (t:team) RETURN t");
    await typeAndRun(page, "MATCH (s:service) RETURN s");
    await page.click("#history-toggle");
    await page.type("#history-search", "team");
    const items = await page.$$eval("#history-list .history-item", (buttons) => buttons.map((button) => button.textContent));
    assert.deepEqual(items, ["MATCH (t:team) RETURN t"]);
    await screenshot(page, "history");
    await page.click("#history-list .history-item");
    assert.equal(await editorText(page), "MATCH (t:team) RETURN t");
    await done(page);
  });

  test("every control has a label", async () => {
    const page = await openConsole();
    const unlabelled = await page.$$eval("button, input, select, [role=tab], .cm-content", (controls) =>
      controls
        .filter((control) => {
          const named =
            control.getAttribute("aria-label") ||
            (control.getAttribute("aria-labelledby") ?? "").split(" ").some((id) => document.getElementById(id)?.textContent.trim()) ||
            control.labels?.length > 0 ||
            (control.tagName === "BUTTON" && control.textContent.trim() !== "");
          return !named;
        })
        .map((control) => control.outerHTML.slice(0, 80)),
    );
    assert.deepEqual(unlabelled, []);
    await done(page);
  });
});

describe("properties", () => {
  // The sample's properties of an asset in the compact form of a cell, names sorted as the service sorts them.
  const compact = (properties) =>
    `{${Object.keys(properties)
      .sort()
      .map((name) => `${name}: ${Array.isArray(properties[name]) ? `[${properties[name].map((v) => JSON.stringify(v)).join(", ")}]` : JSON.stringify(properties[name])}`)
      .join(", ")}}`;

  test("cells show an asset's key with its properties, property columns their values in their own type", async () => {
    const page = await openConsole();
    await typeAndRun(page, "MATCH (v:vulnerability) WHERE v.severity = 'critical' RETURN v, v.score, v.exploited");
    assert.equal(await page.$eval("#error", (element) => (element.hidden ? "" : element.textContent)), "");
    const critical = sampleAssets("vulnerability").filter((cve) => cve.properties.severity === "critical");
    assert.ok(critical.length > 0);
    assert.deepEqual(
      (await tableRows(page)).sort(),
      critical
        .map((cve) => [`vulnerability ${cve.key} ${compact(cve.properties)}`, String(cve.properties.score), String(cve.properties.exploited)])
        .sort(),
    );
    await page.click("#tab-json");
    const shown = JSON.parse(await page.$eval("#view-json", (element) => element.textContent));
    assert.ok(shown.items.every(([, score, exploited]) => typeof score === "number" && typeof exploited === "boolean"));
    await done(page);
  });

  test("the details of a node show its properties and each source's values with first and last seen", async () => {
    const page = await openConsole();
    await typeAndRun(page, "MATCH (h:host)-[r:has_address]->(a:address) WHERE h.key = 'web-01' RETURN h, r, a");
    const rows = await tableRows(page);
    const publicRow = rows.find((row) => row[2].includes("public: true"));
    assert.ok(publicRow, JSON.stringify(rows));
    assert.match(publicRow[0], /^host web-01 \{cpus: 2, memory_gb: 4, os: "debian", os_version: "12", owner: "ops", role: "web", serial: 9223372036854775807\}$/);
    assert.match(publicRow[1], /–has_address→ .* \{interface: "eth0"\}$/);
    await screenshot(page, "properties-table");

    await showGraph(page);
    const nodes = await page.evaluate(() => window.lorvexGraph.nodes());
    const host = nodes.find((node) => node.label === "host web-01");
    const box = await page.$eval("#graph", (element) => element.getBoundingClientRect().toJSON());
    await page.mouse.click(box.x + host.x, box.y + host.y);
    await page.waitForSelector("#details[data-sources=loaded]");
    const pairs = (selector) =>
      page.$$eval(selector, (rows) => rows.map((row) => [row.querySelector("dt").textContent, row.querySelector("dd").textContent, row.querySelector("dd").className]));
    const fields = Object.fromEntries((await pairs("#details-fields div")).map(([name, value]) => [name, value]));
    const iso = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;
    assert.match(fields["first seen"], iso);
    assert.match(fields["last seen"], iso);
    assert.deepEqual(
      (await pairs("#details-properties div")).map(([name, value]) => [name, value]),
            // The largest integer keeps its digits, which a double would not.
      [["cpus", "2"], ["memory_gb", "4"], ["os", '"debian"'], ["os_version", '"12"'], ["owner", '"ops"'], ["role", '"web"'], ["serial", "9223372036854775807"]],
    );
    // The scanner sent its bulk after the inventory: its values are the host's, the inventory's
    // only where the scanner says nothing.
    const claims = await page.$$eval("#details-sources .claim", (sections) =>
      sections.map((section) => ({
        source: section.dataset.source,
        seen: section.querySelector(".seen").textContent,
        values: [...section.querySelectorAll("dl div")].map((row) => [row.querySelector("dt").textContent, row.querySelector("dd").textContent, row.querySelector("dd").className]),
      })),
    );
    assert.deepEqual(claims.map((claim) => claim.source), ["inventory", "scanner"]);
    for (const claim of claims) assert.match(claim.seen, /^first seen \S+Z, last seen \S+Z$/);
    assert.deepEqual(claims[0].values, [
      ["os", '"debian"', "superseded"],
      ["os_version", '"11"', "superseded"],
      ["owner", '"ops"', "current"],
      ["serial", "9223372036854775807", "current"],
    ]);
    assert.deepEqual(claims[1].values, [
      ["cpus", "2", "current"],
      ["memory_gb", "4", "current"],
      ["os", '"debian"', "current"],
      ["os_version", '"12"', "current"],
      ["role", '"web"', "current"],
    ]);
    await screenshot(page, "properties-details");
    await done(page);
  });

  test("a property of the schema writes the query of its values, which counts them", async () => {
    const page = await openConsole();
    await page.click("#schema-vertices li[data-type=host] summary");
    await page.click("#schema-vertices li[data-type=host] button[data-property=os]");
    const query = "MATCH (n:host) WHERE n.os IS NOT NULL RETURN n.os, count(*) ORDER BY count(*) DESC LIMIT 25";
    assert.equal(await editorText(page), query);
    await screenshot(page, "schema-properties");
    await page.click("#run");
    await page.waitForFunction(() => document.body.dataset.state === "idle" && document.querySelector(".results-table tbody tr"));
    const counts = new Map();
    for (const host of sampleAssets("host")) counts.set(host.properties.os, (counts.get(host.properties.os) ?? 0) + 1);
    const rows = await tableRows(page);
    assert.deepEqual(rows.map(([os, n]) => [os, Number(n)]).sort(), [...counts].sort());
    const numbers = rows.map(([, n]) => Number(n));
    assert.deepEqual(numbers, [...numbers].sort((a, b) => b - a));
    await done(page);
  });
});

describe("static files", () => {
  test("the page, its script and its style arrive compressed, as the build made them", async () => {
    const page = await browser.newPage();
    const answers = [];
    page.on("response", (response) => {
      const type = response.request().resourceType();
      if (["document", "script", "stylesheet"].includes(type)) answers.push([type, response.headers(), new URL(response.url()).pathname]);
    });
    await page.goto(openUrl, { waitUntil: "load" });
    await page.waitForSelector("body[data-editable=true]");
    await page.close();
    assert.deepEqual(answers.map(([type]) => type).sort(), ["document", "script", "stylesheet"]);
    for (const [type, headers, path] of answers) {
      assert.equal(headers["content-encoding"], "gzip", `${type} ${path}`);
      assert.equal(headers.vary, "Accept-Encoding", `${type} ${path}`);
    }
    const script = answers.find(([type]) => type === "script")[2];
    const file = join(web, "build", decodeURIComponent(script));
    figures.script_kb = Math.round(statSync(file).size / 102.4) / 10;
    figures.script_gzip_kb = Math.round(statSync(`${file}.gz`).size / 102.4) / 10;
    // A client that does not take gzip gets the file as it is (node's http sends no Accept-Encoding).
    const plain = await new Promise((resolve, reject) => {
      get(new URL(script, openUrl), (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () => resolve({ headers: response.headers, body: Buffer.concat(chunks) }));
      }).on("error", reject);
    });
    assert.equal(plain.headers["content-encoding"], undefined);
    assert.equal(plain.headers.vary, "Accept-Encoding");
    assert.ok(plain.body.equals(readFileSync(file)));
  });
});

// The properties the sidebar lists under host: name, kinds and the start of the title.
const hostProperties = (page) =>
  page.$$eval("#schema-vertices li[data-type=host] button.property", (buttons) =>
    buttons.map((button) => [button.dataset.property, button.querySelector(".kinds").textContent, button.title.replace(/Write a query.*$/, "")]),
  );

describe("sidebar", () => {
  test("sources, and the schema of the ticked ones with a query per relation type", async () => {
    const page = await openConsole();
    const sources = await page.$$eval("#sources input", (boxes) => boxes.map((box) => [box.value, box.checked]));
    assert.deepEqual(sources, [["inventory", true], ["scanner", true]]);
    const allTypes = await page.$$eval("#schema-vertices .type-name", (items) => items.map((item) => item.textContent));
    assert.ok(allTypes.includes("vulnerability") && allTypes.includes("server"), allTypes.join());
    // Host's properties from both sources, the declared ones with their description.
    assert.deepEqual(await hostProperties(page), [
      ["cpus", "integer", ""],
      ["memory_gb", "integer", ""],
      ["os", "string", "Operating system. "],
      ["os_version", "string", "Release of the operating system. "],
      ["owner", "string", ""],
      ["role", "string", ""],
      ["serial", "integer", ""],
    ]);

    // Relation types with properties have a list of their own; a click writes the query of a relation's values.
    const relationTypes = await page.$$eval("#schema-relation-properties > li", (items) => items.map((item) => item.dataset.type));
    assert.deepEqual(relationTypes, ["has_address", "logs_into"]);
    await page.click("#schema-relation-properties li[data-type=logs_into] summary");
    await page.click("#schema-relation-properties li[data-type=logs_into] button[data-property=method]");
    assert.equal(
      await editorText(page),
      "MATCH ()-[r:logs_into]->() WHERE r.method IS NOT NULL RETURN r.method, count(*) ORDER BY count(*) DESC LIMIT 25",
    );

    await page.click("#sources input[value=scanner]");
    await page.waitForFunction(() => ![...document.querySelectorAll("#schema-vertices .type-name")].some((item) => item.textContent === "vulnerability"));
    const types = await page.$$eval("#schema-vertices .type-name", (items) => items.map((item) => item.textContent));
    assert.deepEqual(types, ["host", "server", "service", "source", "team"]);
    assert.deepEqual((await hostProperties(page)).map(([name]) => name), ["os", "os_version", "owner", "serial"]);
    const relations = await page.$$eval("#schema-edges button", (buttons) => buttons.map((button) => button.textContent));
    for (const relation of ["server –hosts→ service", "team –owns→ server", "service –depends_on→ service"]) {
      assert.ok(relations.includes(relation), `${relation} in ${relations.join("; ")}`);
    }
    assert.ok(!relations.some((relation) => relation.includes("runs")), relations.join("; "));

    const database = JSON.parse((await api("api/database")).text);
    const shown = await page.$$eval("#figures dd", (cells) => cells.map((cell) => Number(cell.textContent.replaceAll(",", ""))));
    assert.deepEqual(shown, [database.assets_count, database.relations_count]);

    await page.$$eval("#schema-edges button", (buttons) => buttons.find((button) => button.textContent === "server –hosts→ service").click());
    assert.equal(await editorText(page), "MATCH (a:server)-[r:hosts]->(b:service) RETURN a, r, b LIMIT 25");
    await screenshot(page, "schema");

    const examples = await page.$$eval("#examples option", (options) => options.map((option) => option.value).filter(Boolean));
    assert.ok(examples.includes("MATCH (a:host) RETURN a LIMIT 25"), examples.join("; "));
    await done(page);
  });
});

describe("paths", () => {
  test("a path column reads as its walk in the table and draws its nodes and relations", async () => {
    const page = await openConsole();
    await typeAndRun(page, "MATCH p = (t:team)-[:owns]->(s:server)-[:hosts]->(v:service) RETURN p");
    assert.equal(await page.$eval("#error", (element) => (element.hidden ? "" : element.textContent)), "");
    assert.deepEqual(await tableHeader(page), ["ppath"]);
    assert.deepEqual((await tableRows(page)).sort(), [
      ["team ops –owns→ server alpha –hosts→ service api"],
      ["team ops –owns→ server beta –hosts→ service db"],
    ]);
    await screenshot(page, "path-table");
    // ops, alpha, beta, api, db; two owns and two hosts.
    assert.deepEqual(await showGraph(page), { nodes: 5, edges: 4 });
    await screenshot(page, "path-graph");
    await done(page);
  });

  test("a step against a relation's direction points back, and nodes(p) draws too", async () => {
    const page = await openConsole();
    await typeAndRun(page, "MATCH p = (v:service)<-[:hosts]-(s:server)<-[:owns]-(t:team) WHERE v.key = 'db' RETURN p, nodes(p), length(p)");
    assert.equal(await page.$eval("#error", (element) => (element.hidden ? "" : element.textContent)), "");
    const rows = await tableRows(page);
    assert.deepEqual(rows, [["service db ←hosts– server beta ←owns– team ops", "[service db, server beta, team ops]", "2"]]);
    assert.deepEqual(await showGraph(page), { nodes: 3, edges: 2 });
    await typeAndRun(page, "MATCH p = (t:team)-[:owns]->(s:server) RETURN nodes(p)");
    assert.deepEqual(await showGraph(page), { nodes: 3, edges: 0 });
    await done(page);
  });
});

describe("counts per type", () => {
  test("each asset type and relation type of the schema shows its count from /api/database", async () => {
    const page = await openConsole();
    const database = JSON.parse((await api("api/database")).text);
    const countsOf = (selector) =>
      page.$$eval(selector, (items) =>
        items.map((item) => [item.dataset.type, Number((item.querySelector(":scope > .type-count, :scope > details > summary > .type-count")?.textContent ?? "no count").replaceAll(",", ""))]),
      );
    const assets = await countsOf("#schema-vertices > li");
    const relations = await countsOf("#schema-edges > li");
    assert.ok(assets.length >= 8 && relations.length >= 4, JSON.stringify([assets, relations]));
    assert.deepEqual(assets, assets.map(([type]) => [type, database.asset_types[type] ?? 0]));
    assert.deepEqual(relations, relations.map(([type]) => [type, database.relation_types[type] ?? 0]));
    // The counts are those of the graph.
    assert.equal(Object.fromEntries(assets).host, await count("MATCH (h:host) RETURN count(h)"));
    assert.equal(Object.fromEntries(relations).hosts, 3);
    assert.equal(Object.fromEntries(assets).host, sampleAssets("host").length);
    // Each relation type holds its pairs of end types.
    const hosts = await page.$$eval("#schema-edges > li[data-type=hosts] button", (buttons) => buttons.map((button) => button.textContent));
    assert.deepEqual(hosts, ["server –hosts→ service"]);
    // The header keeps the totals.
    const shown = await page.$$eval("#figures dd", (cells) => cells.map((cell) => Number(cell.textContent.replaceAll(",", ""))));
    assert.deepEqual(shown, [database.assets_count, database.relations_count]);
    await screenshot(page, "schema-counts");
    await done(page);
  });
});

describe("the graph as of a moment and its changes", () => {
  // Moments around the scanner's bulks: before a badge, with it red, with it blue, after it went.
  const moments = {};

  before(async () => {
    const badge = { type: "badge", key: "b1" };
    moments.before = new Date().toISOString();
    await sleep(30);
    await postAsScanner({ asset_upserts: [{ ...badge, properties: { colour: "red" } }] }, "MATCH (b:badge) RETURN count(b)");
    await sleep(30);
    moments.red = new Date().toISOString();
    await sleep(30);
    await postAsScanner({ asset_upserts: [{ ...badge, properties: { colour: "blue" } }] }, "MATCH (b:badge) WHERE b.colour = 'blue' RETURN count(b)");
    await sleep(30);
    moments.blue = new Date().toISOString();
  });

  test("queries run as of the moment in the field, marked as such; a moment outside the window is refused", async () => {
    const page = await openConsole();
    const query = "MATCH (b:badge) RETURN b";
    await typeAndRun(page, query);
    assert.deepEqual(await tableRows(page), [['badge b1 {colour: "blue"}']]);
    assert.equal(await asOfMark(page), null);

    await setAsOf(page, moments.red);
    await typeAndRun(page, query);
    assert.equal(await page.$eval("#error", (element) => (element.hidden ? "" : element.textContent)), "");
    assert.deepEqual(await tableRows(page), [['badge b1 {colour: "red"}']]);
    assert.equal(await asOfMark(page), `As of ${moments.red}: the graph as it was then`);
    assert.equal(await page.$eval(".results", (element) => element.dataset.asOf), moments.red);
    await screenshot(page, "as-of");
    // The claims of a node drawn as of a moment are those of that moment.
    await showGraph(page);
    const [node] = await page.evaluate(() => window.lorvexGraph.nodes());
    const box = await page.$eval("#graph", (element) => element.getBoundingClientRect().toJSON());
    await page.mouse.click(box.x + node.x, box.y + node.y);
    await page.waitForSelector("#details[data-sources=loaded]");
    const claim = await page.$$eval("#details-sources .claim[data-source=scanner] dl div", (rows) => rows.map((row) => row.textContent));
    assert.deepEqual(claim, ['colour"red"']);
    await page.click("#tab-table");

    await setAsOf(page, moments.before);
    await typeAndRun(page, query);
    assert.deepEqual(await tableRows(page), []);
    assert.equal(await asOfMark(page), `As of ${moments.before}: the graph as it was then`);

    // Outside the window: the service's message, as errors show, and no answer marked.
    const outside = "2000-01-01T00:00:00Z";
    await setAsOf(page, outside);
    await typeAndRun(page, query);
    const answer = await api("api/query", { method: "POST", body: JSON.stringify({ q: query, as_of: outside }) });
    assert.equal(answer.status, 400);
    // The message names the window up to now, a moment later for the second asking.
    const withoutNow = (message) => message?.replace(/ \(\d{4}-\d\d-\d\dT[\d:.]+Z\)$/, "");
    const shown = await page.$eval("#error", (element) => (element.hidden ? null : element.textContent));
    assert.match(shown, /is outside the history window/);
    assert.equal(withoutNow(shown), withoutNow(answer.text.trim()));
    assert.equal(await asOfMark(page), null);
    await screenshot(page, "as-of-outside");
    // A moment the service could not read fails before it is sent.
    await setAsOf(page, "yesterday");
    await typeAndRun(page, query);
    assert.equal(
      await page.$eval("#error", (element) => (element.hidden ? null : element.textContent)),
      'As of must be a moment in UTC such as 2026-12-20T12:00:00Z, not "yesterday"',
    );

    await page.click("#as-of-now");
    await typeAndRun(page, query);
    assert.deepEqual(await tableRows(page), [['badge b1 {colour: "blue"}']]);
    assert.equal(await asOfMark(page), null);
    await done(page);
  });

  // The changes listed, as the view shows them.
  const changeRows = (page) =>
    page.$$eval("#changes-list .change", (items) =>
      items.map((item) => [item.dataset.change, ...[".change-subject", ".change-detail", ".change-source"].map((name) => item.querySelector(name)?.textContent ?? "")]),
    );

  async function showChanges(page, fields) {
    for (const [id, value] of Object.entries(fields)) {
      await page.$eval(`#changes-${id}`, (input) => (input.value = ""));
      await page.type(`#changes-${id}`, value);
    }
    const loads = await page.$eval("#changes-list", (list) => list.dataset.loads ?? "");
    await page.click("#changes-load");
    await page.waitForFunction((before) => (document.getElementById("changes-list").dataset.loads ?? "") !== before, {}, loads);
  }

  async function compare(page, index) {
    const loaded = await page.$eval("#change-compare", (element) => element.dataset.loaded ?? "");
    await page.$$eval("#changes-list .change-show", (buttons, i) => buttons[i].click(), index);
    await page.waitForFunction((before) => (document.getElementById("change-compare").dataset.loaded ?? "") !== before, {}, loaded);
    const side = (id) =>
      page.$eval(`#${id}`, (host) => [
        host.previousElementSibling.textContent,
        [...host.querySelectorAll("tbody tr")].map((row) => row.textContent),
        host.querySelector(".empty, .error-text")?.textContent ?? "",
      ]);
    return [await side("change-before"), await side("change-after")];
  }

  test("the changes of a window, newest first, each shown before and after; more by the cursor", async () => {
    const page = await openConsole();
    await page.click("#changes-toggle");
    assert.match(await page.$eval("#changes-since", (input) => input.value), /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await showChanges(page, { since: moments.before, until: moments.blue, type: "badge" });
    assert.equal(await page.$eval("#changes-message", (element) => element.textContent), "");
    assert.deepEqual(await changeRows(page), [
      ["property_changed", "badge b1", 'colour: "red" → "blue"', "by scanner"],
      ["asset_added", "badge b1", "", "by scanner"],
    ]);
    assert.equal(await page.$eval("#changes-more", (button) => button.hidden), true);
    await screenshot(page, "changes");

    const shortly = (moment, ms) => new Date(Date.parse(moment) + ms).toISOString();
    const times = await page.$$eval("#changes-list time", (items) => items.map((item) => item.dateTime));
    assert.deepEqual(await compare(page, 0), [
      [`Before: as of ${shortly(times[0], -1)}`, ['badge b1 {colour: "red"}'], ""],
      [`After: as of ${shortly(times[0], 1)}`, ['badge b1 {colour: "blue"}'], ""],
    ]);
    await screenshot(page, "changes-compare");
    assert.deepEqual(await compare(page, 1), [
      [`Before: as of ${shortly(times[1], -1)}`, [], `Not in the graph as of ${shortly(times[1], -1)}.`],
      [`After: as of ${shortly(times[1], 1)}`, ['badge b1 {colour: "red"}'], ""],
    ]);

    // The scanner withdraws the badge, the only source of it: it goes.
    await postAsScanner({ asset_removals: [{ type: "badge", key: "b1" }] }, "MATCH (b:badge) RETURN count(b)", 0);
    await page.$eval("#changes-until", (input) => (input.value = ""));
    await showChanges(page, { type: "badge" });
    const rows = await changeRows(page);
    assert.deepEqual(rows[0], ["asset_removed", "badge b1", "", "by scanner"]);
    const removed = await compare(page, 0);
    assert.deepEqual(removed[0][1], ['badge b1 {colour: "blue"}']);
    assert.deepEqual(removed[1][1], []);

    // Everything since the first bulks: pages of 100, newest first, the next one by the cursor.
    await page.$eval("#changes-type", (input) => (input.value = ""));
    await showChanges(page, { since: startedAt });
    assert.equal(await page.$eval("#changes-more", (button) => button.hidden), false);
    const first = await page.$$eval("#changes-list time", (items) => items.map((item) => item.dateTime));
    assert.equal(first.length, 100);
    await page.click("#changes-more");
    await page.waitForFunction(() => document.getElementById("changes-list").dataset.pages === "2");
    const both = await page.$$eval("#changes-list time", (items) => items.map((item) => item.dateTime));
    assert.ok(both.length > 100 && both.length <= 200, String(both.length));
    assert.deepEqual(both.slice(0, 100), first);
    assert.deepEqual(both, [...both].sort().reverse());
    await done(page);
  });
});

describe("password", () => {
  test("the page loads with the right credentials and gets 401 without", async () => {
    // Without credentials the browser raises its own prompt for the API calls; the user cancels it.
    const denied = await browser.newPage();
    denied.errors = [];
    denied.on("pageerror", (error) => denied.errors.push(error.message));
    const statuses = [];
    const challenges = [];
    denied.on("response", (response) => statuses.push([new URL(response.url()).pathname, response.status()]));
    const session = await denied.createCDPSession();
    await session.send("Fetch.enable", { handleAuthRequests: true, patterns: [{ urlPattern: "*" }] });
    session.on("Fetch.requestPaused", ({ requestId }) => void session.send("Fetch.continueRequest", { requestId }).catch(() => {}));
    session.on("Fetch.authRequired", ({ requestId, request, authChallenge }) => {
      challenges.push([new URL(request.url).pathname, authChallenge.scheme.toLowerCase(), authChallenge.realm, authChallenge.origin]);
      void session.send("Fetch.continueWithAuth", { requestId, authChallengeResponse: { response: "CancelAuth" } }).catch(() => {});
    });
    await denied.goto(lockedUrl, { waitUntil: "load" });
    await denied.waitForSelector("body[data-sidebar=loaded]");
    const origin = new URL(lockedUrl).origin;
    assert.deepEqual(
      challenges.filter(([path]) => path === "/api/database"),
      [["/api/database", "basic", "Lorvex", origin]],
    );
    assert.deepEqual(statuses.filter(([path]) => path === "/api/database"), [["/api/database", 401]]);
    assert.deepEqual(statuses.filter(([path]) => path === "/"), [["/", 200]]);
    assert.equal(await denied.$eval("#assets-count", (element) => element.textContent), "–");
    assert.match(await denied.$eval("#connection", (element) => element.textContent), /^Not signed in/);
    await done(denied);

    const page = await openPage(lockedUrl, { credentials: { username: "admin", password: adminPassword } });
    await page.waitForSelector("body[data-sidebar=loaded]");
    const database = JSON.parse((await api("api/database")).text);
    assert.equal(await page.$eval("#assets-count", (element) => element.textContent), database.assets_count.toLocaleString("en"));
    await typeAndRun(page, "MATCH (t:team) RETURN t");
    assert.deepEqual(await tableRows(page), [["team ops"]]);
    // The browser answers the challenge; the page keeps nothing of it.
    const kept = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, document.cookie]));
    assert.ok(!kept.includes(adminPassword));
    await done(page);
  });
});

describe("figures", () => {
  test("bundle size, time to an editable console, 1,000 rows and a graph of 500 assets", async () => {
    let bundle = 0;
    const walk = (folder) => {
      for (const name of readdirSync(folder)) {
        const path = join(folder, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.(js|css|html)$/.test(name)) bundle += gzipSync(readFileSync(path), { level: 9 }).length;
      }
    };
    walk(join(web, "build"));
    figures.bundle_gzip_kb = Math.round(bundle / 102.4) / 10;

    const editable = [];
    for (let i = 0; i < 5; i++) {
      const page = await openPage(openUrl);
      editable.push(await page.evaluate(() => performance.getEntriesByName("lorvex:editable")[0].startTime));
      await done(page);
    }
    editable.sort((a, b) => a - b);
    figures.editable_ms_median = Math.round(editable[2]);

    const page = await openConsole();
    await typeAndRun(page, "MATCH (a)-[r]->(b) RETURN a, r, b");
    assert.equal((await tableRows(page)).length, 1000);
    assert.match(await page.$eval("#notice", (element) => (element.hidden ? "" : element.textContent)), /^Showing the first 1,000 of [\d,]+ rows/);
    figures.table_1000_rows_ms = Math.round(await page.evaluate(() => performance.getEntriesByName("lorvex:table-render").at(-1).duration));

    // Every relation among the sample's assets but the installed software: about 500 assets.
    await typeAndRun(page, "MATCH (a)-[r]->(b) WHERE r.type <> 'observed' AND r.type <> 'runs' RETURN a, r, b");
    const drawn = await showGraph(page);
    figures.graph_nodes = drawn.nodes;
    figures.graph_edges = drawn.edges;
    figures.graph_ms = Math.round(await page.evaluate(() => performance.getEntriesByName("lorvex:graph-render").at(-1).duration));
    assert.ok(drawn.nodes >= 500, `${drawn.nodes} nodes`);
    await screenshot(page, "graph-large");
    await done(page);

    const dark = await openConsole({ dark: true });
    await typeAndRun(dark, "MATCH (s:server)-[h:hosts]->(v:service) RETURN s, h, v");
    await screenshot(dark, "table-dark");
    await showGraph(dark);
    await screenshot(dark, "graph-dark");
    await done(dark);
  });
});

describe("users and roles", () => {
  test("a reader sees who is signed in and no flush; an admin also flushes and reads everyone's queries", async () => {
    const reader = await openConsole({ credentials: { username: "rita", password: userPassword } }, usersUrl);
    assert.equal(await reader.$eval("#signed-in", (element) => element.textContent), "Signed in as rita (reader)");
    assert.equal(await reader.$eval("#admin-section", (element) => element.hidden), true);
    assert.equal(await reader.$eval("#flush-open", (element) => element.checkVisibility()), false);
    assert.equal(await reader.$eval("#server-history", (element) => element.hidden), true);
    await typeAndRun(reader, "MATCH (n) RETURN n LIMIT 3");
    await screenshot(reader, "reader");
    await done(reader);

    // A context of its own: the browser keeps the reader's credentials for the origin.
    const context = await browser.createBrowserContext();
    const admin = await openConsole({ credentials: { username: "ada", password: userPassword }, context }, usersUrl);
    assert.equal(await admin.$eval("#signed-in", (element) => element.textContent), "Signed in as ada (admin)");
    assert.equal(await admin.$eval("#flush-open", (element) => element.checkVisibility()), true);
    await typeAndRun(admin, "MATCH (m) RETURN m LIMIT 1");
    await admin.click("#history-toggle");
    await admin.type("#server-history-user", "rita");
    await admin.click("#server-history-load");
    await admin.waitForSelector("#server-history-list[data-loaded='1']");
    const ritas = await admin.$$eval("#server-history-list .history-item", (items) => items.map((item) => item.textContent));
    assert.deepEqual(ritas, ["rita: MATCH (n) RETURN n LIMIT 3"]);
    await admin.$eval("#server-history-user", (input) => (input.value = ""));
    await admin.click("#server-history-load");
    await admin.waitForSelector("#server-history-list[data-loaded='2']");
    const users = await admin.$$eval("#server-history-list .history-item", (items) => items.map((item) => item.dataset.user));
    assert.deepEqual(users, ["ada", "rita"]);
    await done(admin);
    await context.close();
  });
});

describe("flush", () => {
  test("flush only runs once the word is typed", async () => {
    const page = await openConsole();
    await page.click("#flush-open");
    await page.type("#flush-word", "flus");
    assert.equal(await page.$eval("#flush-confirm", (button) => button.disabled), true);
    await screenshot(page, "flush");
    await page.keyboard.press("Enter");
    assert.notEqual(JSON.parse((await api("api/database")).text).assets_count, 0);
    await page.type("#flush-word", "h");
    assert.equal(await page.$eval("#flush-confirm", (button) => button.disabled), false);
    await page.click("#flush-confirm");
    await page.waitForFunction(() => document.getElementById("assets-count").textContent === "0");
    assert.deepEqual(JSON.parse((await api("api/database")).text), { assets_count: 0, relations_count: 0, asset_types: {}, relation_types: {} });
    await done(page);
  });
});
