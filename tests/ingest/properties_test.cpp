// Properties through the graph updater against the real MariaDB: each source's claim on an
// asset, the value the asset shows, relations sent again, first and last seen, the typed
// columns and the property names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/strings.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "model/property.h"
#include "store_fixture.h"

namespace lorvex::ingest {
namespace {

using namespace std::chrono_literals;
using model::Asset;
using model::AssetKey;
using model::GraphUpdatesBulk;
using model::Properties;
using model::Relation;
using Rows = std::vector<std::vector<std::string>>;

// Sends bulks of assets, relations and properties through the updater and reads the resulting
// tables back with SQL. A delivery runs a whole updater from an open queue to a closed one, so
// when it returns the bulk's rows can be queried and the next delivery gets a later time. The
// tests rest on one distinction: properties left out of a bulk keep what is stored, while an empty
// set clears it. Several sources may claim the same host, and the current row of each property
// name shows whose value the asset has.
const AssetKey kHost{"host", "h1"};
const AssetKey kOther{"host", "h2"};

class PropertiesTest : public StoreTest {
 protected:
  // Applies each bulk as the service does, one after the other, a few milliseconds apart so that
  // each has a time of its own.
  void Deliver(const std::string& source, GraphUpdatesBulk bulk) {
    // Times are stored in milliseconds. Without the pause two deliveries could share one, and the
    // tests that expect the later claim to win would fall under the tie rule instead.
    std::this_thread::sleep_for(5ms);
    model::SchemaGraph schema;
    schema.AddAsset("host");
    schema.AddRelation("host", "uses", "host");
    UpdateQueue queue;
    Capture(printed, [&] {
      // Listening starts before the bulk is queued. Closing the queue afterwards is what lets the
      // future become ready, so the wait below covers the whole bulk.
      auto done = GraphUpdater(*store, *store).Listen(queue);
      EXPECT_TRUE(queue.Put(model::SourceSubGraphUpdates{std::move(bulk), std::move(schema), source}));
      queue.Close();
      EXPECT_EQ(done.wait_for(120s), std::future_status::ready) << "the updater did not end";
      return 0;
    });
    // Looks for write failures in what the updater printed. A fatal assertion here leaves only
    // this function: the calling test goes on with its own checks.
    ASSERT_EQ(printed.out.find("[ERROR]"), std::string::npos) << printed.out;
  }

  // No value for the properties means the bulk says nothing about them, so the stored set stays.
  // An empty but present set is passed on and clears the stored one.
  static GraphUpdatesBulk Host(const AssetKey& key, std::optional<Properties> properties) {
    GraphUpdatesBulk bulk;
    bulk.UpsertAsset(Asset{key.Type, key.Key});
    if (properties) bulk.SetAssetProperties(key, *properties);
    return bulk;
  }

  // The value host h1 shows for `name`, with the source it comes from.
  std::string Current(const std::string& name, const AssetKey& key = kHost) const {
    // The value is compared in its JSON form, so a string keeps its quotes: scanner="debian" for
    // text, scanner=3 for an integer. Only the row marked current counts, whatever other claims
    // hold for the same name.
    return database.Scalar(
        "SELECT CONCAT(r.source, '=', pv.json_value) FROM property_values pv JOIN relations r ON r.id = "
        "pv.relation_id JOIN assets a ON a.id = pv.asset_id WHERE a.type = '" +
        key.Type + "' AND a.value = '" + key.Key + "' AND pv.name = '" + name + "' AND pv.is_current");
  }
  // Each source's claim on h1: source and stored properties.
  Rows Claims() const {
    // A claim is the observed relation that ends at the asset. A missing property set reads as the
    // text NULL, which keeps it distinct from an empty set, {}.
    return database.Rows(
        "SELECT r.source, IFNULL(r.properties, 'NULL') FROM relations r JOIN assets a ON a.id = r.to_id "
        "WHERE "
        "r.type = 'observed' AND a.value = 'h1' ORDER BY r.source");
  }

  Printed printed;
};

// Gives a braced list a definite type, so that it can be passed where an optional set is expected.
Properties Set(std::vector<model::Property> properties) { return properties; }

TEST_F(PropertiesTest, TheClaimSentMostRecentlyGivesTheValueAndAWithdrawnClaimGivesItBack) {
  Deliver("scanner", Host(kHost, Set({{"os", std::string("debian")}, {"ports", int64_t{3}}})));
  EXPECT_EQ(Current("os"), "scanner=\"debian\"");
  Deliver("cmdb", Host(kHost, Set({{"os", std::string("ubuntu")}})));
  EXPECT_EQ(Current("os"), "cmdb=\"ubuntu\"");
  // A name only one claim sets keeps that claim's value.
  EXPECT_EQ(Current("ports"), "scanner=3");
  // The observed rows hold both sets, each its source's own.
  EXPECT_EQ(Claims(), (Rows{{"cmdb", R"({"os":"ubuntu"})"}, {"scanner", R"({"os":"debian","ports":3})"}}));

  // Sent again unchanged, the scanner's claim is the most recent one again.
  Deliver("scanner", Host(kHost, Set({{"os", std::string("debian")}, {"ports", int64_t{3}}})));
  EXPECT_EQ(Current("os"), "scanner=\"debian\"");
  // Without the field the cmdb's set stays, and is seen last.
  Deliver("cmdb", Host(kHost, std::nullopt));
  EXPECT_EQ(Current("os"), "cmdb=\"ubuntu\"");
  EXPECT_EQ(Claims(), (Rows{{"cmdb", R"({"os":"ubuntu"})"}, {"scanner", R"({"os":"debian","ports":3})"}}));

  GraphUpdatesBulk withdrawal;
  // Removes only the cmdb's claim. The scanner still claims h1, so the asset stays and its os
  // falls back to debian.
  withdrawal.RemoveAsset(Asset{"host", "h1"});
  Deliver("cmdb", std::move(withdrawal));
  EXPECT_EQ(Current("os"), "scanner=\"debian\"");
  EXPECT_EQ(Claims(), (Rows{{"scanner", R"({"os":"debian","ports":3})"}}));
  // The withdrawn claim's rows went with it; exactly one current row per name is left.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM property_values"), "2");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM property_values WHERE is_current"), "2");

  // An empty set clears the claim's properties: the asset has none left.
  Deliver("scanner", Host(kHost, Properties{}));
  EXPECT_EQ(Claims(), (Rows{{"scanner", "{}"}}));
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM property_values"), "0");
}

TEST_F(PropertiesTest, OnATieTheSourceWhoseNameSortsFirstGivesTheValue) {
  Deliver("b_source", Host(kHost, Set({{"os", std::string("from b")}})));
  Deliver("a_source", Host(kHost, Set({{"os", std::string("from a")}})));
  // Makes b_source the most recent first. The later change to a_source can then come only from the
  // equal times, not from the order of delivery.
  Deliver("b_source", Host(kHost, std::nullopt));
  EXPECT_EQ(Current("os"), "b_source=\"from b\"");
  // Gives both claims the same time behind the updater's back. The current marks do not move until
  // a bulk touches h1.
  ASSERT_TRUE(
      database.Exec("UPDATE relations SET last_seen = '2026-01-01 00:00:00.000' WHERE type = 'observed'"));
  // The rule is applied again by the next bulk that touches the asset.
  Deliver("c_source", Host(kHost, Set({{"other", true}})));
  // c_source is now the latest claim but sets no os, so the name is decided between the two tied
  // sources, and a_source sorts before b_source.
  EXPECT_EQ(Current("os"), "a_source=\"from a\"");
  EXPECT_EQ(Current("other"), "c_source=true");
}

TEST_F(PropertiesTest, ARelationSentAgainIsOneRowWithTheLaterProperties) {
  const Relation uses{"uses", kHost, kOther};
  auto bulkWith = [&](std::optional<Properties> properties) {
    GraphUpdatesBulk bulk;
    bulk.UpsertAssets({Asset{"host", "h1"}, Asset{"host", "h2"}});
    bulk.UpsertRelation(uses);
    if (properties) bulk.SetRelationProperties(uses, *properties);
    return bulk;
  };
  // One row per relation: its id, its stored set, and its property rows as name=value, asset id,
  // current mark. "port=22 NULL 1" is a value that belongs to no asset and is current. The left
  // join keeps a relation without property rows, whose list then reads as an empty string.
  auto stored = [&] {
    return database.Rows(
        "SELECT r.id, IFNULL(r.properties, 'NULL'), IFNULL(GROUP_CONCAT(CONCAT(pv.name, '=', pv.json_value, "
        "' ', "
        "IFNULL(pv.asset_id, 'NULL'), ' ', pv.is_current) ORDER BY pv.name), '') FROM relations r LEFT JOIN "
        "property_values pv ON pv.relation_id = r.id WHERE r.type = 'uses' GROUP BY r.id");
  };
  Deliver("scanner", bulkWith(Set({{"port", int64_t{22}}, {"protocol", std::string("ssh")}})));
  // The id is taken once and expected in each later comparison, which shows that the row is
  // updated in place and not deleted and inserted anew.
  const std::string id = database.Scalar("SELECT id FROM relations WHERE type = 'uses'");
  EXPECT_EQ(stored(),
            (Rows{{id, R"({"port":22,"protocol":"ssh"})", "port=22 NULL 1,protocol=\"ssh\" NULL 1"}}));

  // The new set replaces the old one as a whole: protocol is gone, not merged with the new port.
  Deliver("scanner", bulkWith(Set({{"port", int64_t{2222}}})));
  EXPECT_EQ(stored(), (Rows{{id, R"({"port":2222})", "port=2222 NULL 1"}}));
  Deliver("scanner", bulkWith(std::nullopt));
  EXPECT_EQ(stored(), (Rows{{id, R"({"port":2222})", "port=2222 NULL 1"}}));
  // Present but empty, unlike the delivery before it: the stored set becomes {} and the property
  // rows go.
  Deliver("scanner", bulkWith(Properties{}));
  EXPECT_EQ(stored(), (Rows{{id, "{}", ""}}));
  // Another source's relation between the same assets is a row of its own.
  Deliver("cmdb", bulkWith(Set({{"port", int64_t{80}}})));
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM relations WHERE type = 'uses'"), "2");
}

TEST_F(PropertiesTest, FirstAndLastSeenAcrossThreeBulks) {
  const Relation uses{"uses", kHost, kOther};
  GraphUpdatesBulk first;
  first.UpsertAssets({Asset{"host", "h1"}, Asset{"host", "h2"}});
  first.UpsertRelation(uses);
  Deliver("scanner", std::move(first));
  // Every row of one bulk has the one time, first and last seen alike.
  EXPECT_EQ(database.Scalar("SELECT COUNT(DISTINCT first_seen) FROM relations"), "1");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM relations WHERE first_seen <> last_seen"), "0");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM relations"), "3");  // two claims and the relation
  const std::string t1 = database.Scalar("SELECT MIN(first_seen) FROM relations");

  GraphUpdatesBulk second;
  second.UpsertAssets({Asset{"host", "h1"}, Asset{"host", "h2"}});
  second.UpsertRelation(uses);
  Deliver("scanner", std::move(second));
  const std::string t2 = database.Scalar("SELECT MAX(last_seen) FROM relations");
  // The times are compared as text. Their fixed width, from year down to milliseconds, makes the
  // order of the strings the order in time.
  EXPECT_LT(t1, t2);

  GraphUpdatesBulk third;
  third.UpsertAsset(Asset{"host", "h2"});
  Deliver("scanner", std::move(third));
  const std::string t3 = database.Scalar("SELECT MAX(last_seen) FROM relations");
  EXPECT_LT(t2, t3);

  // The third bulk names only h2, so only h2's claim moves on to t3, while h1's claim and the uses
  // relation stay at t2. The join is on the target, which is why uses is listed under h2.
  EXPECT_EQ(
      database.Rows("SELECT r.type, b.value, r.first_seen, r.last_seen FROM relations r JOIN assets b ON "
                    "b.id = r.to_id WHERE b.type = 'host' ORDER BY r.type, b.value"),
      (Rows{{"observed", "h1", t1, t2}, {"observed", "h2", t1, t3}, {"uses", "h2", t1, t2}}));
  // Milliseconds are kept.
  EXPECT_EQ(t1.size(), std::string("2026-12-21 03:08:43.713").size()) << t1;
  // The time is UTC: the server's own UTC clock is within a minute of it.
  EXPECT_EQ(database.Scalar("SELECT ABS(TIMESTAMPDIFF(SECOND, '" + t3 + "', UTC_TIMESTAMP(3))) < 60"), "1");
}

TEST_F(PropertiesTest, AnUnchangedResendWritesNoPropertyRow) {
  ASSERT_TRUE(database.Exec("CREATE TABLE writes (what VARCHAR(8))"));
  // Triggers count the writes themselves. Comparing the tables alone would miss rows that were
  // deleted and inserted again with the same content.
  ASSERT_TRUE(
      database.Exec("CREATE TRIGGER count_inserts AFTER INSERT ON property_values FOR EACH ROW INSERT INTO "
                    "writes VALUES ('ins')"));
  ASSERT_TRUE(
      database.Exec("CREATE TRIGGER count_deletes AFTER DELETE ON property_values FOR EACH ROW INSERT INTO "
                    "writes VALUES ('del')"));
  ASSERT_TRUE(
      database.Exec("CREATE TRIGGER count_updates AFTER UPDATE ON property_values FOR EACH ROW INSERT INTO "
                    "writes VALUES ('upd')"));
  // Builds an equal bulk for each call, since a delivery consumes the one it is given.
  auto bulk = [] {
    GraphUpdatesBulk made;
    for (int i = 0; i < 50; ++i) {
      AssetKey key{"host", "h" + std::to_string(i)};
      made.UpsertAsset(Asset{key.Type, key.Key});
      made.SetAssetProperties(key, Set({{"index", int64_t{i}}, {"os", std::string("debian")}}));
    }
    return made;
  };
  Deliver("scanner", bulk());
  // 50 assets with 2 properties each give 100 inserts. The exact match also rules out updates and
  // deletes during the first load.
  EXPECT_EQ(database.Rows("SELECT what, COUNT(*) FROM writes GROUP BY what"), (Rows{{"ins", "100"}}));
  const std::string before = database.Scalar("SELECT MAX(last_seen) FROM relations");
  // Empties the log so that the count after the second delivery covers that delivery alone.
  ASSERT_TRUE(database.Exec("DELETE FROM writes"));

  Deliver("scanner", bulk());
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM writes"), "0");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM property_values"), "100");
  // The rows were seen again all the same.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM relations WHERE last_seen <= '" + before + "'"), "0");
}

TEST_F(PropertiesTest, EachKindGoesToItsTypedColumns) {
  struct Case {
    const char* name;
    model::PropertyValue value;
    // kind, text, number, integer, boolean, json
    std::vector<std::string> columns;
  };
  // An integer fills both the number and the integer column. The number is a double, so the
  // largest int64_t, 9223372036854775807, comes back from it as 9.223372036854776e18, and only the
  // integer column and the JSON keep it exactly. A list has no typed column and is kept as JSON
  // alone.
  const std::vector<Case> cases = {
      {"b", true, {"1", "NULL", "NULL", "NULL", "1", "true"}},
      {"f", 0.1, {"3", "NULL", "0.1", "NULL", "NULL", "0.1"}},
      {"imax",
       std::numeric_limits<int64_t>::max(),
       {"2", "NULL", "9.223372036854776e18", "9223372036854775807", "NULL", "9223372036854775807"}},
      {"imin",
       std::numeric_limits<int64_t>::min(),
       {"2", "NULL", "-9.223372036854776e18", "-9223372036854775808", "NULL", "-9223372036854775808"}},
      {"l",
       std::vector<model::PropertyScalar>{int64_t{1}, std::string("a"), false},
       {"5", "NULL", "NULL", "NULL", "NULL", R"([1,"a",false])"}},
      {"s", std::string("résumé"), {"4", "résumé", "NULL", "NULL", "NULL", "\"résumé\""}},
  };
  Properties properties;
  for (const auto& c : cases) properties.push_back({c.name, c.value});
  Deliver("scanner", Host(kHost, properties));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // NULL columns are turned into text so that a whole row can be compared as strings, with an
    // unused column told apart from an empty one.
    auto rows = database.Rows(
        "SELECT kind, IFNULL(text_value, 'NULL'), IFNULL(number_value, 'NULL'), IFNULL(integer_value, "
        "'NULL'), "
        "IFNULL(boolean_value, 'NULL'), json_value FROM property_values WHERE name = '" +
        std::string(c.name) + "'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front(), c.columns);
  }
  // The names, with their kinds, under the asset type.
  EXPECT_EQ(database.Rows("SELECT source, owner, type, name, kind FROM property_names ORDER BY name"),
            (Rows{{"scanner", "asset", "host", "b", "1"},
                  {"scanner", "asset", "host", "f", "3"},
                  {"scanner", "asset", "host", "imax", "2"},
                  {"scanner", "asset", "host", "imin", "2"},
                  {"scanner", "asset", "host", "l", "5"},
                  {"scanner", "asset", "host", "s", "4"}}));
}

TEST_F(PropertiesTest, PropertyNamesOfRelationsAndOfEachKindSent) {
  const Relation uses{"uses", kHost, kOther};
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets({Asset{"host", "h1"}, Asset{"host", "h2"}});
  bulk.SetAssetProperties(kHost, Set({{"os", std::string("debian")}}));
  // The same name as on h1 but with an integer value, so os has to be listed twice, once for each
  // kind.
  bulk.SetAssetProperties(kOther, Set({{"os", int64_t{7}}}));
  bulk.UpsertRelation(uses);
  bulk.SetRelationProperties(uses, Set({{"port", int64_t{22}}}));
  Deliver("scanner", std::move(bulk));
  // Sends a known name and kind again, which must not add a second row for them.
  Deliver("scanner", Host(kHost, Set({{"os", std::string("debian")}})));
  EXPECT_EQ(
      database.Rows("SELECT owner, type, name, kind FROM property_names ORDER BY owner, name, kind"),
      (Rows{{"asset", "host", "os", "2"}, {"asset", "host", "os", "4"}, {"relation", "uses", "port", "2"}}));
}

TEST_F(PropertiesTest, AnImportersOwnObservedRelationIsNotAClaim) {
  // Shares its type name with the relations that record claims, but it starts at a host and is
  // sent by the importer as data.
  const Relation own{"observed", kHost, kOther};
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets({Asset{"host", "h1"}, Asset{"host", "h2"}});
  bulk.UpsertRelation(own);
  bulk.SetRelationProperties(own, Set({{"by", std::string("camera")}}));
  Deliver("scanner", std::move(bulk));
  // The property belongs to the relation and to no asset. Were the relation taken for a claim, its
  // target h2 would show the property as its own.
  EXPECT_EQ(database.Rows("SELECT IFNULL(asset_id, 'NULL'), is_current FROM property_values WHERE name = 'by'"),
            (Rows{{"NULL", "1"}}));
  EXPECT_EQ(database.Rows("SELECT owner, type FROM property_names WHERE name = 'by'"),
            (Rows{{"relation", "observed"}}));
}

}  // namespace
}  // namespace lorvex::ingest
