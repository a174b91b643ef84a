#!/usr/bin/env node
// Prints the body of a graph update with a plausible small infrastructure: hosts, their
// addresses and software, the users who log in, and the vulnerabilities of the software, with
// properties on each (OS of the hosts, scores of the vulnerabilities, public addresses, roles).
//   node sample-graph.mjs [HOSTS]      (default 40 hosts; the same graph every time)

const hosts = Number(process.argv[2] ?? 40);
if (!Number.isInteger(hosts) || hosts < 1) {
  console.error("usage: sample-graph.mjs [HOSTS]");
  process.exit(2);
}

// A small fixed-seed generator, so that every run posts the same graph.
let seed = 20240611;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const software = [
  "nginx 1.22", "openssh 9.2", "postgresql 15", "mariadb 10.11", "redis 7.0", "docker 24.0",
  "python 3.11", "openjdk 17", "node 20", "bind 9.18", "postfix 3.7", "haproxy 2.6",
  "grafana 10.1", "prometheus 2.45", "kafka 3.5", "elasticsearch 8.9",
];
const roles = ["web", "db", "cache", "mail", "build", "proxy", "monitor", "queue"];
// Each role's hosts run one of these systems.
const systems = [
  ["debian", "12"], ["debian", "11"], ["ubuntu", "22.04"], ["ubuntu", "20.04"], ["rhel", "9.3"], ["rocky", "8.9"],
];
const scores = [9.8, 9.1, 8.8, 8.1, 7.5, 7.2, 6.5, 5.9, 5.3, 4.3, 3.7];
const severity = (score) => (score >= 9 ? "critical" : score >= 7 ? "high" : score >= 4 ? "medium" : "low");
const userRoles = [["admin"], ["developer"], ["developer", "oncall"], ["auditor"], ["admin", "oncall"], ["analyst"]];
// The roles whose hosts answer on the internet too.
const facing = new Set(["web", "proxy", "mail"]);
const people = [
  "alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy",
  "mallory", "niaj", "olivia", "peggy", "rupert", "sybil", "trent", "victor", "walter", "yasmin",
];

const assets = new Map();
const relations = new Map();
// An asset or relation upsert names its ends by type and key alone.
const ref = ({ type, key }) => ({ type, key });
const asset = (type, key, properties) => {
  const value = properties ? { type, key, properties } : { type, key };
  assets.set(`${type}\u0000${key}`, value);
  return value;
};
const relate = (from, type, to, properties) => {
  const value = { type, from: ref(from), to: ref(to) };
  if (properties) value.properties = properties;
  relations.set(`${from.type}\u0000${from.key}\u0000${type}\u0000${to.type}\u0000${to.key}`, value);
};

const networks = Array.from({ length: Math.max(1, Math.ceil(hosts / 20)) }, (_, i) => asset("network", `10.${i}.0.0/16`));
const users = people
  .slice(0, Math.min(people.length, Math.max(3, Math.ceil(hosts / 2))))
  .map((name, i) => asset("user", name, { roles: userRoles[i % userRoles.length], mfa: i % 3 !== 2 }));
const packages = software.map((name) => {
  const [product, version] = name.split(" ");
  return asset("software", name, { product, version });
});
const cves = Array.from({ length: Math.max(4, Math.ceil(hosts / 3)) }, (_, i) => {
  const score = scores[(i * 7) % scores.length];
  return asset("vulnerability", `CVE-2023-${String(1000 + i * 37)}`, { score, severity: severity(score), exploited: i % 5 === 0 });
});
for (const cve of cves) relate(cve, "affects", pick(packages));

for (let i = 0; i < hosts; i++) {
  const role = roles[i % roles.length];
  const [os, osVersion] = systems[(i * 5 + roles.indexOf(role)) % systems.length];
  const host = asset("host", `${role}-${String(Math.floor(i / roles.length) + 1).padStart(2, "0")}`, {
    os,
    os_version: osVersion,
    cpus: 2 ** (1 + (i % 4)),
    memory_gb: 4 * (1 + (i % 8)),
    role,
  });
  const network = networks[i % networks.length];
  const subnet = networks.indexOf(network);
  const address = asset("address", `10.${subnet}.${Math.floor(i / 250)}.${(i % 250) + 1}`, { public: false, version: 4 });
  relate(host, "has_address", address, { interface: "eth0" });
  relate(address, "in_network", network);
  if (random() < 0.25) {
    const second = asset("address", `192.168.${subnet}.${(i % 250) + 1}`, { public: false, version: 4 });
    relate(host, "has_address", second, { interface: "eth1" });
  }
  if (facing.has(role)) {
    const outside = asset("address", `203.0.${113 + Math.floor(i / 250)}.${(i % 250) + 1}`, { public: true, version: 4 });
    relate(host, "has_address", outside, { interface: "eth0" });
  }
  const installed = new Set([packages[1]]);
  while (installed.size < 2 + Math.floor(random() * 3)) installed.add(pick(packages));
  for (const item of installed) relate(host, "runs", item);
  relate(pick(users), "logs_into", host, { method: i % 4 === 0 ? "console" : "ssh" });
  if (random() < 0.5) relate(pick(users), "administers", host);
}

const body = {
  updates: { asset_upserts: [...assets.values()], relation_upserts: [...relations.values()] },
  schema: {
    vertices: ["host", "address", "network", "software", "user", "vulnerability"],
    edges: [
      { from_type: "host", relation_type: "has_address", to_type: "address" },
      { from_type: "address", relation_type: "in_network", to_type: "network" },
      { from_type: "host", relation_type: "runs", to_type: "software" },
      { from_type: "user", relation_type: "logs_into", to_type: "host" },
      { from_type: "user", relation_type: "administers", to_type: "host" },
      { from_type: "vulnerability", relation_type: "affects", to_type: "software" },
    ],
    // What the scanner declares of its properties; the others are listed as the bulk sends them.
    asset_properties: {
      host: [
        { name: "os", kind: "string", description: "Operating system" },
        { name: "os_version", kind: "string", description: "Release of the operating system" },
      ],
      address: [{ name: "public", kind: "boolean", description: "Reachable from the internet" }],
      vulnerability: [
        { name: "score", kind: "float", description: "CVSS v3 base score" },
        { name: "severity", kind: "string", description: "Rating of the score: low, medium, high or critical" },
      ],
      user: [{ name: "roles", kind: "list", description: "Roles held in the directory" }],
    },
    relation_properties: {
      logs_into: [{ name: "method", kind: "string", description: "How the user logs in" }],
    },
  },
};
process.stdout.write(JSON.stringify(body) + "\n");
