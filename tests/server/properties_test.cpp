// Bulks with properties over real sockets: what the decoding refuses is answered 400, naming
// the asset or relation and the property, and nothing of it reaches the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

// Bulks are posted as raw JSON and the answers compared with exact texts, then the database is
// counted to see what reached it. The two body builders splice the properties text into a fixed
// graph, so the start of an expected message stays the same from case to case. Limits are set
// before the service starts. An accepted bulk is answered before it is applied, so a test that
// looks at the store waits first, either for a row to appear or for the applied counter to reach a
// number.
class PropertiesTest : public ServiceTest {
 protected:
  // A body with one asset upsert of host h1 carrying `properties`, and a relation from it.
  static std::string assetBody(const std::string& properties) {
    // h0 is valid and stands before h1, so a decoder that stored assets as it went would leave h0
    // behind when h1 is refused. The properties text goes in unescaped, which lets a case pass
    // something other than an object.
    return R"({"updates":{"asset_upserts":[{"type":"host","key":"h0"},{"type":"host","key":"h1","properties":)" +
           properties +
           R"(}],"relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a1"}}]},)"
           R"("schema":{}})";
  }
  static std::string relationBody(const std::string& properties) {
    // Both ends are listed as plain assets, so the properties of the relation are the one thing
    // that can be refused here.
    return R"({"updates":{"asset_upserts":[{"type":"host","key":"h1"},{"type":"app","key":"a1"}],)"
           R"("relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a1"},)"
           R"("properties":)" +
           properties + R"(}]},"schema":{}})";
  }
};

TEST_F(PropertiesTest, RefusedBodiesAreAnswered400AndNothingIsStored) {
  AddImporter("scanner", "scanner-token");
  // Low limits keep the bodies short: five properties, a string of 11 bytes and a list of four
  // elements are each one over.
  settings_.Set("max_properties", "4");
  settings_.Set("max_property_string_bytes", "10");
  settings_.Set("max_property_list_elements", "3");
  StartService();
  auto client = Client();
  const std::string asset = "Invalid properties of asset {host h1}: ";
  const std::string relation = "Invalid properties of relation {runs {host h1} {app a1}}: ";
  struct Case {
    const char* name;
    std::string body;
    std::string answer;
  };
  // 9223372036854775808 is 2^63, one past the largest int64 but still within uint64; the negative
  // number of twenty digits fits neither and sits behind a valid list element. 1e400 is beyond the
  // largest double, about 1.8e308. With too many properties the answer names "e", the fifth. A
  // body that is no object has no property to name, so that message goes without one.
  const std::vector<Case> cases = {
      {"nested object", assetBody(R"({"os":{"name":"debian"}})"), asset + R"(property "os": objects are not property values)"},
      {"nested list", relationBody(R"({"ports":[[80]]})"), relation + R"(property "ports": a list may not hold lists)"},
      {"reserved name", assetBody(R"({"os":"debian","first_seen":"2026"})"),
       asset + R"(property "first_seen": the name is reserved)"},
      {"bad name", relationBody(R"({"os-name":"x"})"),
       relation + R"(property "os-name": a name is 1 to 64 letters, digits or _, not starting with a digit)"},
      {"integer past int64", assetBody(R"({"n":9223372036854775808})"),
       asset + R"(property "n": the integer is outside the 64-bit range)"},
      {"integer past uint64", relationBody(R"({"n":[1,-99999999999999999999]})"),
       relation + R"(property "n": the integer is outside the 64-bit range)"},
      {"huge exponent", assetBody(R"({"score":1e400})"), asset + R"(property "score": the number is too large for a double)"},
      {"too many properties", assetBody(R"({"a":1,"b":2,"c":3,"d":4,"e":5})"),
       asset + R"(property "e": the set has 5 properties, over the limit of 4)"},
      {"string too long", relationBody(R"({"note":"12345678901"})"),
       relation + R"(property "note": a string of 11 bytes is over the limit of 10)"},
      {"list too long", assetBody(R"({"tags":["a","b","c","d"]})"),
       asset + R"(property "tags": a list of 4 elements is over the limit of 3)"},
      {"not an object", assetBody(R"("debian")"), asset + "properties must be an object, found string"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto answer = client.Post("/api/graph/update?token=scanner-token", c.body, "application/json");
    (void)::testing::internal::GetCapturedStdout();
    // The capture has to end before this line: a failed ASSERT leaves the test, and a capture
    // still open would make a later CaptureStdout abort the run.
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, 400) << c.name;
    EXPECT_EQ(answer->body, c.answer) << c.name;
  }
  // A refusal must not leave a producer waiting on the queue.
  EXPECT_EQ(queue_.WaitingProducers(), 0u);

  // At the limits the bulk is taken; the updater works in order, so once its assets are stored
  // any refused bulk queued before would be too.
  auto taken = client.Post("/api/graph/update?token=scanner-token",
                           R"({"updates":{"asset_upserts":[{"type":"host","key":"ok","properties":)"
                           R"({"a":"1234567890","b":[1,2.5,"x"],"c":true,"d":null,"e":-9223372036854775808}}]},"schema":{}})",
                           "application/json");
  // Five names are sent against a limit of four and the bulk is still taken, because the null of
  // "d" does not count as a property. The string has exactly ten bytes, the list exactly three
  // elements, and "e" is the lowest int64.
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << taken->body;
  ASSERT_TRUE(Eventually([&] { return Count("assets WHERE type = 'host' AND value = 'ok'") == 1; }));
  // The source's own asset and the one sent: none of h0, h1, a1.
  EXPECT_EQ(Count("assets WHERE value IN ('h0', 'h1', 'a1')"), 0);
  // The filter on the type matters: the accepted bulk also adds an observed relation from the
  // source to its asset.
  EXPECT_EQ(Count("relations WHERE type = 'runs'"), 0);
}

// No limit is set in the first part, so the numbers in the answers are the defaults. The second
// part shows that a zero is refused when the server starts to listen.
TEST_F(PropertiesTest, TheLimitsDefaultAndRefuseBadSettings) {
  AddImporter("scanner", "scanner-token");
  StartService();
  auto client = Client();
  // 256 properties, a string of 64 KiB and 1,024 elements pass by default; one more does not.
  std::string many = "{";
  // The names run from p1000 to p1256. Four digits throughout make text order equal to number
  // order, so p1256 is the last one whether the properties are taken as sent or sorted by name.
  for (int i = 0; i < 257; ++i) many += (i ? ",\"p" : "\"p") + std::to_string(1000 + i) + "\":1";
  many += "}";
  auto over = client.Post("/api/graph/update?token=scanner-token", assetBody(many), "application/json");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 400);
  EXPECT_EQ(over->body,
            R"(Invalid properties of asset {host h1}: property "p1256": the set has 257 properties, over the limit of 256)");
  std::string list = "[0";
  // One element is already in the text, so 1,023 more make 1,024.
  for (int i = 1; i < 1024; ++i) list += ",0";
  list += "]";
  // String and list are both exactly at their limits in one body; neither may be refused.
  auto atLimits = client.Post("/api/graph/update?token=scanner-token",
                              assetBody(R"({"s":")" + std::string(65536, 'x') + R"(","l":)" + list + "}"),
                              "application/json");
  ASSERT_TRUE(atLimits);
  EXPECT_EQ(atLimits->status, 200) << atLimits->body.substr(0, 200);
  auto longer = client.Post("/api/graph/update?token=scanner-token",
                            assetBody(R"({"s":")" + std::string(65537, 'x') + R"("})"), "application/json");
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->body,
            R"(Invalid properties of asset {host h1}: property "s": a string of 65537 bytes is over the limit of 65536)");
  // The running server is stopped before further ones are built over the same store and queue.
  StopServer();

  for (const char* key : {"max_properties", "max_property_string_bytes", "max_property_list_elements"}) {
    TestSettings settings;
    settings.Set(key, "0");
    // Port 0 would let the system pick a free port, so the address cannot be the reason why
    // listening fails. The constructor takes the bad setting without complaint; the error comes
    // from Listen().
    Server server("127.0.0.1:0", settings, *store_, *store_, *store_, *store_, queue_, ServerOptions(webRoot_.string()));
    auto listening = server.Listen();
    // This must be fatal, since error() below is meaningful only on a failed result.
    ASSERT_FALSE(listening) << key;
    EXPECT_EQ(listening.error().Message(), "Invalid `" + std::string(key) + "`: \"0\" is not a positive whole number");
  }
}

// Rows in graph_schema show whether a declaration was saved: a changed one adds a row, an
// unchanged one adds none.
TEST_F(PropertiesTest, DeclaredPropertiesAreSavedWhenTheyChange) {
  AddImporter("scanner", "scanner-token");
  StartService();
  auto client = Client();
  // Status and body are joined into one text, so a single comparison checks both and a lost
  // connection shows up as "no answer".
  auto post = [&](const std::string& schema) {
    auto answer = client.Post("/api/graph/update?token=scanner-token",
                              R"({"updates":{"asset_upserts":[{"type":"host","key":"h1"}]},"schema":)" + schema + "}",
                              "application/json");
    return answer ? std::to_string(answer->status) + " " + answer->body : std::string("no answer");
  };
  EXPECT_EQ(post(R"({"vertices":["host"],"asset_properties":{"host":[{"name":"os","kind":"number"}]}})"),
            R"(400 Invalid declared properties of asset type host: property "os": the kind "number" is not one of )"
            R"(boolean, integer, float, string, list)");
  EXPECT_EQ(post(R"({"vertices":["host"],"relation_properties":{"runs":[{"name":"id","kind":"integer"}]}})"),
            R"(400 Invalid declared properties of relation type runs: property "id": the name is reserved)");

  const std::string declared =
      R"({"vertices":["host","app"],"edges":[{"from_type":"host","relation_type":"runs","to_type":"app"}],)"
      R"("asset_properties":{"host":[{"name":"os","kind":"string","description":"OS name"}]},)"
      R"("relation_properties":{"runs":[{"name":"port","kind":"integer"}]}})";
  const std::string ok = "200 Graph has been received and will be processed soon";
  // The count is compared for equality, so it has to be the exact number of bulks applied since
  // the service started. The two refused posts above do not count, which is why the first accepted
  // one waits for 1.
  auto appliedCount = [&](uint64_t count) { return Eventually([&] { return bulks_.Read().Applied == count; }); };
  auto saved = [&] { return Count("graph_schema WHERE importer = 'scanner'"); };
  EXPECT_EQ(post(declared), ok);
  ASSERT_TRUE(appliedCount(1));
  // The row is read right after the wait, so the schema has to be saved by the time its bulk
  // counts as applied.
  EXPECT_EQ(saved(), 1);
  // Sent again unchanged: not saved again. Changed description: saved.
  EXPECT_EQ(post(declared), ok);
  // Without this wait the next check would prove nothing: the count is 1 before the second bulk is
  // handled too.
  ASSERT_TRUE(appliedCount(2));
  EXPECT_EQ(saved(), 1);
  std::string changed = declared;
  changed.replace(changed.find("OS name"), 7, "Operating system");
  EXPECT_EQ(post(changed), ok);
  ASSERT_TRUE(appliedCount(3));
  EXPECT_EQ(saved(), 2);
  // Two rows exist now; the one loaded has to be the later, as the description below shows.
  auto stored = store_->LoadSchema(Context::Background(), "scanner");
  ASSERT_TRUE(stored) << stored.error().Message();
  auto host = stored->DeclaredAssetProperties("host");
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0], (model::DeclaredProperty{"os", model::PropertyKind::String, "Operating system"}));
  auto runs = stored->DeclaredRelationProperties("runs");
  ASSERT_EQ(runs.size(), 1u);
  // "port" was declared without a description, which reads back as an empty text.
  EXPECT_EQ(runs[0], (model::DeclaredProperty{"port", model::PropertyKind::Integer, ""}));
}

}  // namespace
}  // namespace lorvex::server::testing
