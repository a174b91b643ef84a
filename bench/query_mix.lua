-- wrk script: posts the eight queries of query_bench.cpp to /api/query in turn, each connection
-- starting at its own place in the list.
local queries = {
  "MATCH (n:host) RETURN n LIMIT 100",
  "MATCH (n:ip) WHERE n.value = 'k4001' RETURN n",
  "MATCH (h:host)-[r:resolves]->(i:ip) RETURN h, r, i LIMIT 100",
  "MATCH (u:user)-[:uses]->(h:host)-[:resolves]->(i:ip) WHERE u.value = 'k10002' RETURN u, h, i",
  "MATCH (n:service) RETURN COUNT(n)",
  "MATCH (h:host) WHERE h.value CONTAINS '999' RETURN h.value LIMIT 50",
  "MATCH (a:host)-[:connects_to]->(b:host) WHERE a.value = 'k400' OR b.value = 'k400' RETURN a, b",
  "MATCH (s:service)-[:runs_on]->(h:host) RETURN DISTINCT h.value SKIP 10 LIMIT 20",
}

-- None of the texts holds a double quote or a backslash: they go into JSON as they are.
local requests = {}
for i, text in ipairs(queries) do
  requests[i] = wrk.format("POST", "/api/query", { ["Content-Type"] = "application/json" },
    '{"q":"' .. text .. '"}')
end

local next_index = 0
init = function(args)
  next_index = math.random(#requests) - 1
end

request = function()
  next_index = next_index % #requests + 1
  return requests[next_index]
end
