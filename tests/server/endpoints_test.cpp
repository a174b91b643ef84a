// The seven endpoints over real sockets, against the real store and graph updater.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ingest/write_path.h"
#include "model/graph.h"
#include "model/schema.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using ordered_json = nlohmann::ordered_json;

// Drives the HTTP routes of a running service through a client and checks status codes, raw bodies
// and what the server prints on stdout, with the database behind them. Graph data gets in by two
// ways: StoreGraph writes it directly, so a test can read it back at once, while a posted update
// is only handed to the updater, so its effect has to be polled with Eventually. Schemas are built
// with SchemaOf and compared with ParseSchema's result as graphs, not as text. Where exact bytes
// matter, such as escaping, key order or a final line end, the tests look at the raw body instead.
model::SchemaGraph SchemaOf(const std::vector<std::string>& vertices,
                            const std::vector<model::RelationType>& edges) {
  model::SchemaGraph schema;
  for (const auto& vertex : vertices) schema.AddAsset(vertex);
  for (const auto& edge : edges) schema.AddRelation(edge.FromType, edge.Type, edge.ToType);
  return schema;
}

// A decoding failure is recorded with EXPECT because the fatal ASSERT macros only compile in
// functions returning void. The caller still gets a schema back after a failure, so its own
// comparison goes on and may fail as well.
model::SchemaGraph ParseSchema(const std::string& body) {
  model::SchemaGraph schema;
  auto decoded = schema.UnmarshalJSON(body);
  EXPECT_TRUE(decoded) << body;
  return schema;
}

// Adds two shortcuts to the service fixture: a direct graph write that needs no update request,
// and a POST to the query route. StoreGraph takes the source's name, not its token, and saves no
// schema, so a test that needs one calls SaveSchema itself.
class EndpointsTest : public ServiceTest {
 protected:
  // Writes a small graph for `source` straight through the store.
  void StoreGraph(const std::string& source, const std::vector<model::Asset>& assets,
                  const std::vector<model::Relation>& relations) {
    model::GraphUpdatesBulk bulk;
    bulk.UpsertAssets(assets);
    bulk.UpsertRelations(relations);
    auto updated = ingest::UpdateGraph(*store_, source, bulk);
    // A fatal failure here leaves only this helper, not the test that called it; the calling test
    // runs on against a graph that was not stored.
    ASSERT_TRUE(updated) << updated.error().Message();
  }

  // The result is empty when no HTTP answer came back, so callers assert on it before they read
  // its status or body. An error status such as 400 still counts as an answer.
  httplib::Result Query(httplib::Client& client, const std::string& body) {
    return client.Post("/api/query", body, "application/json");
  }
};

TEST_F(EndpointsTest, SourcesListsNamesOnlyWithALineEnd) {
  StartService();
  auto client = Client();
  auto empty = client.Get("/api/sources");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "[]\n");

  // Both importers are added while the service is already running, so the next answer has to show
  // importers that did not exist at start-up.
  AddImporter("crm", "crm-secret-token");
  AddImporter("<b>&", "other-secret-token");
  auto listed = client.Get("/api/sources");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_EQ(listed->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  ASSERT_TRUE(listed->body.ends_with("]\n"));
  EXPECT_NE(listed->body.find(R"("\u003cb\u003e\u0026")"), std::string::npos) << listed->body;
  // Both tokens contain the word "secret" and neither name does, so this one search shows that no
  // token leaks into the list.
  EXPECT_EQ(listed->body.find("secret"), std::string::npos) << listed->body;
  // Read into a set, so the order in which the sources are listed is left open.
  auto names = nlohmann::json::parse(listed->body).get<std::set<std::string>>();
  EXPECT_EQ(names, (std::set<std::string>{"crm", "<b>&"}));
}

TEST_F(EndpointsTest, SchemaMergesTheRequestedSources) {
  AddImporter("a", "ta");
  AddImporter("b", "tb");
  AddImporter("c", "tc");  // never saved a schema
  auto schemaA = SchemaOf({"x", "y"}, {{"x", "r", "y"}});
  // The vertex y is in both schemas, so a merge has to keep it once: {x, y} and {y, <z>} give
  // three vertices, not four. The markup characters are there for the escaping checks further
  // down.
  auto schemaB = SchemaOf({"y", "<z>"}, {{"y", "s&", "<z>"}});
  ASSERT_TRUE(store_->SaveSchema(Context::Background(), "a", schemaA));
  ASSERT_TRUE(store_->SaveSchema(Context::Background(), "b", schemaB));
  StartService();
  auto client = Client();

  model::SchemaGraph both = SchemaOf({"x", "y", "<z>"}, {{"x", "r", "y"}, {"y", "s&", "<z>"}});
  struct Case {
    std::string target;
    model::SchemaGraph expected;
  };
  std::vector<Case> cases;
  cases.push_back({"/api/schema", both});
  cases.push_back({"/api/schema?sources=a", schemaA});
  cases.push_back({"/api/schema?sources=a,b", both});
  cases.push_back({"/api/schema?sources=a&sources=b", both});
  cases.push_back({"/api/schema?sources=b,a,b", both});
  // A known source without a saved schema is no error: it answers 200 with an empty schema, unlike
  // an unknown name, which is refused below.
  cases.push_back({"/api/schema?sources=c", model::SchemaGraph()});
  // Leaving the parameter out means every source, but giving it without a value means none. An
  // empty first value decides the answer even if a later one names a source, as in
  // `sources=&sources=a`, whereas `sources=a&sources=b` merges both.
  cases.push_back({"/api/schema?sources=", model::SchemaGraph()});
  cases.push_back({"/api/schema?sources", model::SchemaGraph()});
  cases.push_back({"/api/schema?sources=&sources=a", model::SchemaGraph()});
  for (const auto& c : cases) {
    auto result = client.Get(c.target.c_str());
    ASSERT_TRUE(result) << c.target;
    EXPECT_EQ(result->status, 200) << c.target;
    EXPECT_FALSE(result->body.ends_with("\n")) << c.target;
    // Compares graphs and not text, so the order of vertices and edges in the answer does not
    // matter. Duplicates such as `b,a,b` must not change the result either.
    EXPECT_TRUE(ParseSchema(result->body).Equal(c.expected)) << c.target << ": " << result->body;
  }
  auto empty = client.Get("/api/schema?sources=");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, R"({"vertices":[],"edges":[]})");
  auto escaped = client.Get("/api/schema?sources=b");
  ASSERT_TRUE(escaped);
  EXPECT_NE(escaped->body.find(R"("\u003cz\u003e")"), std::string::npos) << escaped->body;
  EXPECT_NE(escaped->body.find(R"({"from_type":"y","relation_type":"s\u0026","to_type":"\u003cz\u003e"})"),
            std::string::npos)
      << escaped->body;

  // One string serves two checks: the server prints the message with a line end and answers the
  // same message without it.
  struct Refused {
    std::string target;
    std::string printed;
  };
  // One unknown name refuses the whole request, even beside a known one. Names are matched
  // exactly: a trailing comma asks for a source with an empty name, hence the two spaces in the
  // message, `A` is not `a`, and the decoded %20 is not trimmed off.
  const std::vector<Refused> refused = {
      {"/api/schema?sources=nope", "Source nope is not available\n"},
      {"/api/schema?sources=a,nope", "Source nope is not available\n"},
      {"/api/schema?sources=a,", "Source  is not available\n"},
      {"/api/schema?sources=A", "Source A is not available\n"},
      {"/api/schema?sources=a%20", "Source a  is not available\n"},
  };
  for (const auto& r : refused) {
    ::testing::internal::CaptureStdout();
    auto result = client.Get(r.target.c_str());
    // The capture ends before any assertion, since a fatal one would leave the test with stdout
    // still captured, and gtest allows one stdout capture at a time. The message must also be
    // printed before the answer is sent, or it could miss this window.
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << r.target;
    EXPECT_EQ(result->status, 400) << r.target;
    EXPECT_EQ(result->body + "\n", r.printed) << r.target;
    EXPECT_EQ(printed, r.printed) << r.target;
  }
}

TEST_F(EndpointsTest, DatabaseFigures) {
  StartService();
  auto client = Client();
  auto empty = client.Get("/api/database");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  // With nothing stored the type maps are empty objects, not null, so a client can walk them
  // without a special case.
  EXPECT_EQ(empty->body, "{\"assets_count\":0,\"relations_count\":0,\"asset_types\":{},\"relation_types\":{}}\n");

  // Two devices and one user give assets_count 3, which is also the sum of the per-type counts 2
  // and 1; the single `uses` relation gives 1 in both places.
  StoreGraph("crm", {{"device", "d1"}, {"device", "d2"}, {"user", "u"}},
             {{"uses", {"user", "u"}, {"device", "d1"}}});
  auto filled = client.Get("/api/database");
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->body,
            "{\"assets_count\":3,\"relations_count\":1,\"asset_types\":{\"device\":2,\"user\":1},"
            "\"relation_types\":{\"uses\":1}}\n");

  // Takes away a table the figures are read from, to force a database error. 1146 is the server's
  // code for a table that does not exist, and the route passes that error text on with status 500.
  ASSERT_TRUE(database_->Exec("DROP TABLE type_counts"));
  ::testing::internal::CaptureStdout();
  auto failed = client.Get("/api/database");
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_TRUE(failed->body.starts_with("Error 1146: ")) << failed->body;
  EXPECT_EQ(printed, failed->body + "\n");
}

TEST_F(EndpointsTest, FlushEmptiesTheGraphAndKeepsImporters) {
  AddImporter("crm", "crm-token");
  StartService();
  auto client = Client();
  StoreGraph("crm", {{"device", "d1"}, {"user", "u"}}, {{"uses", {"user", "u"}, {"device", "d1"}}});
  ASSERT_TRUE(store_->SaveSchema(Context::Background(), "crm", SchemaOf({"device"}, {})));
  auto queried = Query(client, R"({"q":"MATCH (a) RETURN a"})");
  ASSERT_TRUE(queried);
  // Counted before the flush and required to be above zero, because comparing 0 with 0 afterwards
  // would not show that the history survived.
  int64_t history = Count("query_history");
  ASSERT_GT(history, 0);

  auto flushed = client.Post("/api/admin/flush", "", "application/json");
  ASSERT_TRUE(flushed);
  EXPECT_EQ(flushed->status, 200);
  EXPECT_EQ(flushed->body, "");
  // An empty body is sent without a Content-Type header.
  EXPECT_FALSE(flushed->has_header("Content-Type"));

  EXPECT_EQ(Count("assets"), 0);
  EXPECT_EQ(Count("relations"), 0);
  EXPECT_EQ(Count("graph_schema"), 0);
  EXPECT_EQ(Count("importers"), 1);
  EXPECT_EQ(Count("query_history"), history);
  // Reading with the old token shows that the importer kept its access and not just its row; its
  // graph is now two empty arrays.
  auto read = client.Get("/api/graph/read?token=crm-token");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(read->body, R"({"assets":[],"relations":[]})");
  auto figures = client.Get("/api/database");
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->body, "{\"assets_count\":0,\"relations_count\":0,\"asset_types\":{},\"relation_types\":{}}\n");
}

TEST_F(EndpointsTest, UpdateThenReadBack) {
  AddImporter("crm", "crm-token");
  AddImporter("ldap", "ldap-token");
  StartService();
  auto client = Client();
  // The text after the closing brace is part of what is posted. Decoding stops at the end of the
  // first JSON value, so the request must still be accepted.
  const std::string body = R"({"updates":{
      "asset_upserts":[{"type":"device","key":"<d1>&"},{"type":"user","key":"u1"}],
      "relation_upserts":[{"type":"uses","from":{"type":"user","key":"u1"},"to":{"type":"device","key":"<d1>&"}}]},
    "schema":{"vertices":["device","user"],"edges":[{"from_type":"user","relation_type":"uses","to_type":"device"}]}}
    trailing text is never read)";
  auto posted = client.Post("/api/graph/update?token=crm-token", body, "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  // This answer means the bulk was handed over, not that it was stored. That is why the graph is
  // polled for below instead of being read once.
  EXPECT_EQ(posted->body, "Graph has been received and will be processed soon");
  EXPECT_EQ(posted->get_header_value("Content-Type"), "text/plain; charset=utf-8");

  model::Graph expected;
  expected.AddAsset("device", "<d1>&");
  expected.AddAsset("user", "u1");
  expected.AddRelation({"user", "u1"}, "uses", {"device", "<d1>&"});
  // Keeps the latest body outside the lambda, both to show it if the polling gives up and to check
  // its raw text once the graphs match.
  std::string last;
  ASSERT_TRUE(Eventually([&] {
    auto read = client.Get("/api/graph/read?token=crm-token");
    // A failed or refused read counts as "not yet" and is tried again; only running out of
    // attempts fails the test.
    if (!read || read->status != 200) return false;
    last = read->body;
    model::Graph graph;
    return graph.UnmarshalJSON(read->body) && graph.Equal(expected);
  })) << last;
  EXPECT_FALSE(last.ends_with("\n"));
  EXPECT_NE(last.find(R"({"type":"device","key":"\u003cd1\u003e\u0026"})"), std::string::npos) << last;

  // Another source's read sees none of it.
  auto other = client.Get("/api/graph/read?token=ldap-token");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, R"({"assets":[],"relations":[]})");

  // The source's schema went through the updater to the schema route.
  auto schema = client.Get("/api/schema?sources=crm");
  // Unlike the graph, the schema is read once without polling, so the updater has to have saved it
  // by the time the graph can be read in full.
  ASSERT_TRUE(schema);
  auto merged = ParseSchema(schema->body);
  EXPECT_TRUE(merged.HasAsset("device"));
  EXPECT_TRUE(merged.HasRelation({"user", "uses", "device"}));

  // A null schema is an empty one and is accepted.
  auto nullSchema = client.Post("/api/graph/update?token=ldap-token",
                                R"({"updates":{"asset_upserts":[{"type":"group","key":"g"}]},"schema":null})",
                                "application/json");
  ASSERT_TRUE(nullSchema);
  EXPECT_EQ(nullSchema->status, 200);
  // No other step in this test writes the type `group`, so a count of 1 can only come from the
  // update with the null schema.
  EXPECT_TRUE(Eventually(
      [&] { return database_->Scalar("SELECT COUNT(*) FROM assets WHERE type = 'group'") == "1"; }));
}

TEST_F(EndpointsTest, BadUpdateBodiesQueueNothing) {
  AddImporter("crm", "crm-token");
  // No updater: anything queued would wait forever and the request would time out.
  StartService(false);
  auto client = Client(10);
  struct Case {
    std::string body;
    int status;
    std::string answer;  // empty: any non-empty decoder text
  };
  // A missing `updates` and a null one get the same message, and a body of plain `null` behaves
  // like an object without fields, with `updates` reported first. For `schema` the two differ:
  // leaving it out is refused, while an explicit null is accepted, as UpdateThenReadBack shows.
  const std::vector<Case> cases = {
      {"", 400, ""},
      {"not json", 400, ""},
      {"[1,2]", 400, ""},
      {R"({"updates":5,"schema":{}})", 400, ""},
      {R"({"updates":{"asset_upserts":[{"type":1,"key":"k"}]},"schema":{}})", 400, ""},
      {R"({"updates":{},"schema":{"vertices":"x"}})", 400, ""},
      {R"({"schema":{}})", 400, R"(Invalid graph update body: "updates" is missing or null)"},
      {R"({"updates":null,"schema":{}})", 400, R"(Invalid graph update body: "updates" is missing or null)"},
      {R"({"updates":{"asset_upserts":[]}})", 400, R"(Invalid graph update body: "schema" is missing)"},
      {"null", 400, R"(Invalid graph update body: "updates" is missing or null)"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto result = client.Post("/api/graph/update?token=crm-token", c.body, "application/json");
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << c.body;
    EXPECT_EQ(result->status, c.status) << c.body;
    if (c.answer.empty()) {
      EXPECT_FALSE(result->body.empty()) << c.body;
    } else {
      EXPECT_EQ(result->body, c.answer) << c.body;
    }
    EXPECT_EQ(printed, result->body + "\n") << c.body;
  }
  // With no updater running, a bulk that got as far as the hand-off would leave its producer
  // waiting there, so zero shows that each body was refused before that point.
  EXPECT_EQ(queue_.WaitingProducers(), 0u);
}

TEST_F(EndpointsTest, QueryColumnsAreNamedByTheirAliasOrTheirText) {
  StartService();
  auto client = Client();
  StoreGraph("crm", {{"device", "d1"}}, {});
  auto answer =
      Query(client, R"j({"q":"MATCH (a:device) RETURN a AS device, a.value AS `the key`, count(a),a.type"})j");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  // An alias keeps its backquotes in the column name, and an expression without an alias is named
  // by its own text. Only the whole node is of type asset; a property and a count are both
  // `property`. The raw strings need the delimiter j because `count(a)"` holds the sequence that
  // would end a plain one.
  EXPECT_EQ(ordered_json::parse(answer->body)["columns"],
            ordered_json::parse(R"j([{"name":"device","type":"asset"},{"name":"`the key`","type":"property"},)j"
                                R"j({"name":"count(a)","type":"property"},{"name":"a.type","type":"property"}])j"));
  // A standalone CALL is refused by name, as the client's fault.
  auto call = Query(client, R"j({"q":"CALL db.labels()"})j");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 400) << call->body;
  EXPECT_NE(call->body.find("A standalone CALL is not supported"), std::string::npos) << call->body;
}

TEST_F(EndpointsTest, QueryAnswersColumnsAndAssetObjects) {
  StartService();
  auto client = Client();
  StoreGraph("crm", {{"device", "<d1>&"}, {"device", "d2"}, {"user", "u"}},
             {{"uses", {"user", "u"}, {"device", "d2"}}});

  auto assets = Query(client, R"({"q":"MATCH (a:device) RETURN a"})");
  ASSERT_TRUE(assets);
  EXPECT_EQ(assets->status, 200) << assets->body;
  ASSERT_TRUE(assets->body.ends_with("}\n")) << assets->body;
  EXPECT_NE(assets->body.find(R"("key":"\u003cd1\u003e\u0026")"), std::string::npos) << assets->body;
  auto answer = ordered_json::parse(assets->body);
  std::vector<std::string> keys;
  // ordered_json keeps the keys in the order of the body, where plain json would sort them, so
  // this pins the order a client sees.
  for (auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "columns", "execution_time_ms"}));
  EXPECT_EQ(answer["columns"], ordered_json::parse(R"([{"name":"a","type":"asset"}])"));
  EXPECT_TRUE(answer["execution_time_ms"].is_number_integer());
  std::set<std::string> found;
  ASSERT_EQ(answer["items"].size(), 2u);
  for (const auto& row : answer["items"]) {
    // A row is an array with one value for each returned column, so row[0] is the asset itself.
    ASSERT_EQ(row.size(), 1u);
    std::vector<std::string> fields;
    for (auto& [key, value] : row[0].items()) fields.push_back(key);
    EXPECT_EQ(fields,
              (std::vector<std::string>{"_id", "type", "key", "properties", "first_seen", "last_seen"}));
    EXPECT_FALSE(row[0]["_id"].get<std::string>().empty());
    EXPECT_EQ(row[0]["type"], "device");
    EXPECT_EQ(row[0]["properties"], ordered_json::object());
    // Written straight through the store, no source's "observed" relation claims it.
    EXPECT_TRUE(row[0]["first_seen"].is_null()) << row[0];
    EXPECT_TRUE(row[0]["last_seen"].is_null()) << row[0];
    // The query has no ORDER BY, so the keys are gathered in a set and checked together after the
    // loop.
    found.insert(row[0]["key"].get<std::string>());
  }
  EXPECT_EQ(found, (std::set<std::string>{"<d1>&", "d2"}));

  auto relations = Query(client, R"({"q":"MATCH (u:user)-[r:uses]->(d) RETURN r, d.value"})");
  ASSERT_TRUE(relations);
  EXPECT_EQ(relations->status, 200) << relations->body;
  auto relationAnswer = ordered_json::parse(relations->body);
  ASSERT_EQ(relationAnswer["columns"].size(), 2u);
  EXPECT_EQ(relationAnswer["columns"][0], ordered_json::parse(R"({"name":"r","type":"relation"})"));
  EXPECT_EQ(relationAnswer["columns"][1]["type"], "property");
  ASSERT_EQ(relationAnswer["items"].size(), 1u);
  // Indexed by row, then by column: column 0 is the relation r and column 1 is d.value.
  const auto& relation = relationAnswer["items"][0][0];
  std::vector<std::string> fields;
  for (auto& [key, value] : relation.items()) fields.push_back(key);
  EXPECT_EQ(fields, (std::vector<std::string>{"_id", "from_id", "to_id", "type", "properties", "first_seen",
                                              "last_seen"}));
  EXPECT_FALSE(relation["_id"].get<std::string>().empty());
  EXPECT_EQ(relation["type"], "uses");
  EXPECT_EQ(relation["properties"], ordered_json::object());
  // ISO 8601 UTC with milliseconds.
  const std::regex seen("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
  // The relation has both times although it was written in the same direct way as the assets,
  // whose times are null above.
  EXPECT_TRUE(std::regex_match(relation["first_seen"].get<std::string>(), seen)) << relation;
  EXPECT_TRUE(std::regex_match(relation["last_seen"].get<std::string>(), seen)) << relation;
  // What an asset object calls `key` is read in a query as the property `value`.
  EXPECT_EQ(relationAnswer["items"][0][1], "d2");

  // A type that nothing has is not an error: the answer is 200 with no items, and the columns are
  // still described because they come from the query and not from the rows.
  auto none = Query(client, R"({"q":"MATCH (a:nosuch) RETURN a"})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 200);
  auto noneAnswer = ordered_json::parse(none->body);
  EXPECT_EQ(noneAnswer["items"], ordered_json::array());
  EXPECT_EQ(noneAnswer["columns"], ordered_json::parse(R"([{"name":"a","type":"asset"}])"));
  EXPECT_TRUE(
      none->body.starts_with(R"({"items":[],"columns":[{"name":"a","type":"asset"}],"execution_time_ms":)"))
      << none->body;
}

TEST_F(EndpointsTest, QueryTakesParametersAndAnswersListsAndNulls) {
  StartService();
  auto client = Client();
  StoreGraph("crm", {{"device", "it's \\ d1"}, {"device", "d2"}, {"user", "u"}},
             {{"uses", {"user", "u"}, {"device", "d2"}}});

  // Returns a null JSON value when the request fails, so the comparisons that follow fail too
  // instead of parsing an error text as JSON.
  auto answer = [&](const std::string& body) {
    auto result = Query(client, body);
    EXPECT_TRUE(result) << body;
    if (!result) return ordered_json();
    EXPECT_EQ(result->status, 200) << body << ": " << result->body;
    return result->status == 200 ? ordered_json::parse(result->body) : ordered_json();
  };
  // Strings, numbers, booleans and null; the quote and the backslash stay inside the value.
  auto byKey = answer(R"j({"q":"MATCH (d:device {value: $k}) RETURN d.value, $n, $b, $z, $f","params":)j"
                      R"j({"k":"it's \\ d1","n":42,"b":true,"z":null,"f":1.5}})j");
  // Scalars come back as strings, whatever type they were sent as: 42 gives "42", true gives "1"
  // and 1.5 gives "1.5". Only null stays a JSON null.
  EXPECT_EQ(byKey["items"], ordered_json::parse(R"j([["it's \\ d1","42","1",null,"1.5"]])j"));
  auto inList = answer(
      R"j({"q":"MATCH (d:device) WHERE d.value IN $l RETURN count(d)","params":{"l":["d2","x",null]}})j");
  // Of the two devices only d2 is in the list; "x" matches nothing and the null element neither
  // matches nor fails the query, so the count is "1".
  EXPECT_EQ(inList["items"], ordered_json::parse(R"j([["1"]])j"));

  // collect and labels are JSON arrays; a node OPTIONAL MATCH did not find is null.
  auto lists = answer(R"j({"q":"MATCH (d:device) OPTIONAL MATCH (u:user)-[:uses]->(d) )j"
                      R"j(RETURN d.value, u, collect(u.value), labels(d) ORDER BY d.value"})j");
  EXPECT_EQ(lists["columns"], ordered_json::parse(R"j([{"name":"d.value","type":"property"},)j"
                                                  R"j({"name":"u","type":"asset"},)j"
                                                  R"j({"name":"collect(u.value)","type":"list"},)j"
                                                  R"j({"name":"labels(d)","type":"list"}])j"));
  ASSERT_EQ(lists["items"].size(), 2u) << lists.dump();
  // ORDER BY makes fixed positions possible here: "d2" sorts before "it's".
  EXPECT_EQ(lists["items"][0][0], "d2");
  EXPECT_EQ(lists["items"][0][1]["key"], "u");
  EXPECT_EQ(lists["items"][0][2], ordered_json::parse(R"j(["u"])j"));
  EXPECT_EQ(lists["items"][0][3], ordered_json::parse(R"j(["device"])j"));
  // No user points at this device, so u is null. collect skips that null and gives an empty array,
  // not [null], while labels still gives the device's type.
  EXPECT_EQ(lists["items"][1], ordered_json::parse(R"j(["it's \\ d1",null,[],["device"]])j"));

  struct Refused {
    std::string body;
    int status;
    std::string message;
  };
  // The message is looked for anywhere in the body, so a case can name only the fixed part of a
  // longer decoder text. A parameter may be a scalar or a flat list; an object as value, a list
  // inside a list, or `params` that is not an object is refused.
  for (const auto& c : std::vector<Refused>{
           {R"j({"q":"MATCH (d) RETURN $x"})j", 400, "Missing parameter: x"},
           {R"j({"q":"MATCH (d) RETURN $x","params":{"y":1}})j", 400, "Missing parameter: x"},
           {R"j({"q":"MATCH (d) RETURN d","params":[1]})j", 400, "Invalid query parameters: "},
           {R"j({"q":"MATCH (d) RETURN d","params":{"x":{"a":1}}})j", 400,
            "Invalid query parameters: Invalid parameter x: "},
           {R"j({"q":"MATCH (d) RETURN d","params":{"x":[[1]]}})j", 400,
            "Invalid query parameters: Invalid parameter x: "},
           // A number beyond a double does not even parse.
           {R"j({"q":"MATCH (d) RETURN d","params":{"x":1e999}})j", 400, "number"},
       }) {
    auto result = Query(client, c.body);
    ASSERT_TRUE(result) << c.body;
    EXPECT_EQ(result->status, c.status) << c.body;
    EXPECT_NE(result->body.find(c.message), std::string::npos) << c.body << ": " << result->body;
  }
  // The history keeps the statement as run, the parameter's value in it.
  bool recorded = false;
  for (const auto& row : database_->Rows("SELECT query_sql FROM query_history")) {
    // The recorded SQL holds the value escaped: the quote becomes \' and the single backslash
    // becomes two. The C++ literal doubles each backslash once more. All rows are searched because
    // this test has run several queries by now.
    recorded = recorded || row[0].find("a0.value = 'it\\'s \\\\ d1'") != std::string::npos;
  }
  EXPECT_TRUE(recorded);
}

TEST_F(EndpointsTest, AQueryPastItsTimeLimitAnswers504AndIsRecordedAsAFailure) {
  // 400 ms is the limit that the messages below print as 0.4 s.
  queryTimeLimit_ = std::chrono::milliseconds(400);
  // 3000 assets make the three-way match of the first query 27 billion combinations, far too many
  // to count in 400 ms. In the second, c is tied to a, which still leaves 3000 x 3000 = 9 million
  // rows to read. The numbers come from a MariaDB sequence table.
  ASSERT_TRUE(database_->Exec("INSERT INTO assets (id, type, value) SELECT seq, 'device', CONCAT('k', seq) "
                              "FROM seq_1_to_3000"));
  StartService(false);
  auto client = Client();
  // One query slow before its first row, one whose rows outlast the limit as they are read.
  for (std::string cypher : {"MATCH (a:device), (b:device), (c:device) RETURN count(*)",
                             "MATCH (a:device), (b:device), (c:device) WHERE a.id + 0 = c.id * 1 RETURN a.value"}) {
    // Clears the history in each round, so that the single row checked below must belong to the
    // query just run.
    ASSERT_TRUE(database_->Exec("DELETE FROM query_history"));
    ::testing::internal::CaptureStdout();
    auto result = Query(client, ordered_json{{"q", cypher}}.dump());
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << cypher;
    // The second query is stopped while its rows are being read and still gets a 504, so the
    // status cannot be sent before the reading is over. Only the start of the body goes into the
    // failure message, as an unexpected success could be huge.
    EXPECT_EQ(result->status, 504) << cypher << ": " << result->body.substr(0, 200);
    EXPECT_TRUE(result->body.starts_with("The query was stopped after 0.4 s: ")) << result->body.substr(0, 200);
    EXPECT_NE(printed.find("The query was stopped after 0.4 s: "), std::string::npos) << printed.substr(0, 400);
    auto history = database_->Rows("SELECT query_cypher, status, error FROM query_history");
    ASSERT_EQ(history.size(), 1u) << cypher;
    // The history keeps the query as the client wrote it, and its error is the very text the
    // client received.
    EXPECT_EQ(history[0], (std::vector<std::string>{cypher, "FAILURE", result->body})) << cypher;
  }
  // The limit is the query's, not the service's: the next query answers.
  auto quick = Query(client, R"({"q":"MATCH (a:device {value: 'k7'}) RETURN a.value"})");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->status, 200) << quick->body;
  EXPECT_EQ(ordered_json::parse(quick->body)["items"], ordered_json::parse(R"([["k7"]])"));
}

TEST_F(EndpointsTest, QueryRefusals) {
  StartService();
  auto client = Client();
  // A missing, null or empty `q` counts as the same mistake, and so does a body of `null`. `Q` is
  // here because it is read as `q`.
  for (std::string body : {R"({"q":""})", "{}", R"({"q":null})", R"({"Q":""})", "null"}) {
    ::testing::internal::CaptureStdout();
    auto result = Query(client, body);
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->status, 400) << body;
    EXPECT_EQ(result->body, "Empty query parameter") << body;
    EXPECT_EQ(printed, "Empty query parameter\n") << body;
  }
  // These bodies are not JSON, or not an object with a string `q`. The text comes from the
  // decoder, so the test only asks that there is some.
  for (std::string body : {"", "{", R"({"q":1})", "[]", "q=MATCH"}) {
    auto result = Query(client, body);
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->status, 400) << body;
    EXPECT_FALSE(result->body.empty()) << body;
  }
  // A body is taken as sent: a compressed one is not JSON, and is never inflated.
  auto compressing = Client();
  compressing.set_compress(true);
  auto compressed = compressing.Post("/api/query", R"({"q":"MATCH (a) RETURN a"})", "application/json");
  ASSERT_TRUE(compressed);
  EXPECT_EQ(compressed->status, 400) << compressed->body;
  EXPECT_FALSE(compressed->body.empty());

  // Keys match without regard to case, as everywhere in the JSON reading.
  auto upper = Query(client, R"({"Q":"MATCH (a) RETURN a"})");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->status, 200) << upper->body;

  // A query that does not parse fails in the querier, and the history records it.
  int64_t failures =
      std::stoll(database_->Scalar("SELECT COUNT(*) FROM query_history WHERE status = 'FAILURE'"));
  // The parenthesis after `a` is never closed. The body itself is valid JSON, so the request gets
  // past decoding and fails only when the query is parsed.
  auto broken = Query(client, R"({"q":"MATCH (a RETURN a"})");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_FALSE(broken->body.empty());
  // Compared with the count taken just before the query, so earlier failures do not matter and
  // exactly one new row is expected.
  EXPECT_EQ(std::stoll(database_->Scalar("SELECT COUNT(*) FROM query_history WHERE status = 'FAILURE'")),
            failures + 1);
}

}  // namespace
}  // namespace lorvex::server::testing
