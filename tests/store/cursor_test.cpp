// Running translated statements and reading their rows through the cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using namespace std::chrono_literals;
using model::AssetWithID;
using model::ExpressionType;
using model::Projection;
using model::RelationWithID;
using model::Row;
using model::RowValue;

// A translated row is a flat run of columns cut up by its projections: in the statements below a
// node takes six of them, an edge seven and a property one. The order of the projections therefore
// has to match the order of the columns.
Projection Node(std::string alias) { return {std::move(alias), ExpressionType::NodeExprType}; }
Projection Edge(std::string alias) { return {std::move(alias), ExpressionType::EdgeExprType}; }
Projection Property(std::string alias) { return {std::move(alias), ExpressionType::PropertyExprType}; }

// Properties and both times stay at their defaults, which is what a row with '{}' and two NULLs is
// expected to equal. Asset 3 in the first test is compared exactly as built here.
AssetWithID Asset(std::string id, std::string type, std::string key) {
  return AssetWithID{std::move(id), model::Asset{std::move(type), std::move(key)}};
}

class QueryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    CreateTables();
    // The ids are written out because the relations below name them: assets 1 and 2 both point at
    // asset 3.
    ASSERT_TRUE(
        database.Exec("INSERT INTO assets (id, type, value) VALUES (1, 'device', 'k1'), (2, 'device', 'k2'), "
                      "(3, 'ip', '10.0.0.1')"));
    ASSERT_TRUE(
        database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 3, 'has_ip', 's1'), "
                      "(2, 3, 'has_ip', 's1')"));
  }

  // Runs the translation and reads every row; `printed` receives the standard output.
  std::vector<Row> ReadAll(const Context& context, const model::SQLTranslation& translation,
                           std::string* printed = nullptr) {
    // Just the call to Query is captured. The rows are read after the capture has ended, so the
    // printed text holds what starting the statement prints.
    std::string out;
    auto result = CaptureStdout(out, [&] { return store->Query(context, translation); });
    if (printed) *printed = out;
    EXPECT_TRUE(result.has_value()) << result.error().Message();
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // this return is what keeps a failed result from being dereferenced below.
    if (!result) return {};
    EXPECT_EQ(result->Projections, translation.ProjectionTypes);
    std::vector<Row> rows;
    while (result->Cursor->HasMore()) {
      // A fresh row for each round, since the previous one was moved into the vector.
      Row row;
      auto read = result->Cursor->Read(Context::Background(), &row);
      EXPECT_TRUE(read.has_value()) << read.error().Message();
      // A failed read ends the loop with the rows gathered so far.
      if (!read) break;
      rows.push_back(std::move(row));
    }
    // Closing must also succeed after the last row has been read.
    EXPECT_TRUE(result->Cursor->Close().has_value());
    return rows;
  }
};

// The first six columns make the node and the seventh fills the property. ORDER BY is needed
// because the rows are compared in order.
TEST_F(QueryTest, WithoutDeadlineTheStatementIsSentAndPrintedAsTranslated) {
  // An asset's columns: id, key, type, its properties, first and last seen (null for none).
  model::SQLTranslation translation{
      "SELECT a0.id, a0.value, a0.type, IF(a0.id = 1, '{\"os\":\"x\"}', '{}'), IF(a0.id = 2, "
      "'2026-12-01T00:00:00.000Z', NULL), NULL, a0.value FROM assets a0 ORDER BY a0.id",
      {Node("n"), Property("n.value")}};
  std::string printed;
  auto rows = ReadAll(Context::Background(), translation, &printed);
  EXPECT_EQ(printed, translation.Query + "\n");
  // The statement sends the value before the type, while the asset is built with the type first,
  // so a mix-up of the two columns would show here. The IF on id 1 gives this row its properties,
  // and the IF on id 2 gives the next row its first time.
  AssetWithID first = Asset("1", "device", "k1");
  first.Properties = R"({"os":"x"})";
  AssetWithID second = Asset("2", "device", "k2");
  second.FirstSeen = "2026-12-01T00:00:00.000Z";
  EXPECT_EQ(rows, (std::vector<Row>{{first, std::string("k1")},
                                    {second, std::string("k2")},
                                    {Asset("3", "ip", "10.0.0.1"), std::string("10.0.0.1")}}));
}

// Under a deadline the statement goes out with a time limit in front of it, and the printed text
// is that longer form.
TEST_F(QueryTest, WithDeadlineTheStatementCarriesTheServersTimeLimit) {
  model::SQLTranslation translation{
      "SELECT r0.id, r0.from_id, r0.to_id, r0.type, r0.properties, '2026-12-01T00:00:00.000Z', "
      "'2026-12-02T00:00:00.000Z', COUNT(*) FROM relations r0 GROUP BY r0.id ORDER BY r0.from_id",
      {Edge("r"), Property("count(*)")}};
  std::string printed;
  auto rows = ReadAll(Context::WithTimeout(30s), translation, &printed);
  std::smatch match;
  // The dot does not match a line break, so the second group ends before the final newline and can
  // be compared with the translation as it stands.
  ASSERT_TRUE(std::regex_match(printed, match,
                               std::regex("SET STATEMENT max_statement_time=([0-9]+\\.[0-9]{6}) FOR (.*)\n")))
      << printed;
  double limit = std::stod(match[1]);
  // At most 30 s of the context remain, yet the limit must lie between 34 and 35 s. The server's
  // own cutoff thus falls after the context's deadline, and the time spent before printing keeps
  // the value below 35.
  EXPECT_LT(limit, 35.0);
  EXPECT_GT(limit, 34.0);
  EXPECT_EQ(match[2], translation.Query);
  // Properties never sent read as none; counts arrive as text.
  const auto relation = [](std::string id, std::string from) {
    // Both relations end in asset 3 and share type and times, so the id and the start are the
    // parts that vary.
    return RelationWithID{std::move(id),
                          std::move(from),
                          "3",
                          "has_ip",
                          "{}",
                          "2026-12-01T00:00:00.000Z",
                          "2026-12-02T00:00:00.000Z"};
  };
  // Grouping by the relation's id puts one row in each group, hence a count of "1" twice.
  EXPECT_EQ(rows, (std::vector<Row>{{relation("1", "1"), std::string("1")},
                                    {relation("2", "2"), std::string("1")}}));
}

TEST_F(QueryTest, NullsAndEmptyResults) {
  // NULL must arrive as an empty RowValue and '' as a string of length zero; the reader has to
  // keep the two apart.
  auto rows = ReadAll(Context::Background(), {"SELECT NULL, ''", {Property("a"), Property("b")}});
  EXPECT_EQ(rows, (std::vector<Row>{{RowValue{}, std::string("")}}));

  auto none =
      store->Query(Context::Background(), {"SELECT a0.id FROM assets a0 WHERE a0.id > 100", {Property("x")}});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->Cursor->HasMore());
  // Asked twice on purpose: a cursor that has reached its end must go on answering false.
  EXPECT_FALSE(none->Cursor->HasMore());
  // Rows that are over let their connection go, though the cursor still lives.
  EXPECT_EQ(OtherConnections(), 0);

  // Nor does a statement that sends no row set at all hold one.
  std::string out;
  // DO evaluates its expression and returns no result set. Query still succeeds and hands out a
  // cursor, which is at its end from the start.
  auto noRowSet = CaptureStdout(out, [&] { return store->Query(Context::Background(), {"DO 1", {}}); });
  ASSERT_TRUE(noRowSet.has_value()) << noRowSet.error().Message();
  EXPECT_FALSE(noRowSet->Cursor->HasMore());
  EXPECT_EQ(OtherConnections(), 0);
}

TEST_F(QueryTest, RejectedStatementFailsTheQuery) {
  std::string out;
  auto result = CaptureStdout(out, [&] {
    return store->Query(Context::Background(), {"SELECT a0.nope FROM assets a0", {Property("x")}});
  });
  // The rejection comes out of Query itself, before there is a cursor to read from.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Code(), 1054);
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test. What the server writes after "in" is left open.
  EXPECT_EQ(result.error().Message().rfind("Error 1054: Unknown column 'a0.nope' in ", 0), 0u)
      << result.error().Message();
  EXPECT_EQ(OtherConnections(), 0);
}

TEST_F(QueryTest, ReadRefusesANullDestinationAndAShortRow) {
  // The node needs six columns and this statement sends two, so a read into a proper row has to
  // fail as well.
  auto result = store->Query(Context::Background(), {"SELECT a0.id, a0.value FROM assets a0", {Node("n")}});
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->Cursor->HasMore());
  auto toNull = result->Cursor->Read(Context::Background(), nullptr);
  ASSERT_FALSE(toNull.has_value());
  EXPECT_EQ(toNull.error().Message(), "Output parameter should be a pointer");

  Row row{std::string("untouched")};
  auto shortRow = result->Cursor->Read(Context::Background(), &row);
  ASSERT_FALSE(shortRow.has_value());
  // The text is not pinned down, but it must differ from the complaint about the null destination.
  EXPECT_NE(shortRow.error().Message(), "Output parameter should be a pointer");
  // A failed read must leave the caller's row as it was, not half filled.
  EXPECT_EQ(row, Row{std::string("untouched")});

  // Two properties over three columns: the surplus column is left alone.
  auto wide = ReadAll(Context::Background(), {"SELECT 'a', 'b', 'c'", {Property("x"), Property("y")}});
  EXPECT_EQ(wide, (std::vector<Row>{{std::string("a"), std::string("b")}}));
}

TEST_F(QueryTest, EndOfTheContextReleasesTheRowsWithoutError) {
  auto context = Context::Background();
  std::string out;
  auto result = CaptureStdout(out, [&] {
    // A hundred million rows keep the server sending, so the statement is still running when the
    // context is cancelled.
    return store->Query(context, {"SELECT seq FROM seq_1_to_100000000", {Property("seq")}});
  });
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  Row row;
  for (int expected = 1; expected <= 3; ++expected) {
    ASSERT_TRUE(result->Cursor->HasMore());
    ASSERT_TRUE(result->Cursor->Read(context, &row).has_value());
    // The same row serves each round: a read replaces its content and does not append to it.
    EXPECT_EQ(row, Row{std::to_string(expected)});
  }
  context.Cancel();
  // Many rows are still unread here, but cancelling makes the cursor report the end.
  EXPECT_FALSE(result->Cursor->HasMore());
  EXPECT_FALSE(result->Cursor->HasMore());
  // Checked before Close, so it is the end of the context that must have stopped the statement and
  // let the connection go.
  EXPECT_EQ(RunningStatements("SELECT seq%"), 0);
  EXPECT_EQ(OtherConnections(), 0);
  EXPECT_TRUE(result->Cursor->Close().has_value());
}

TEST_F(QueryTest, DeadlineInTheMiddleOfTheRowsEndsThemWithoutError) {
  auto context = Context::WithTimeout(500ms);
  std::string out;
  // Rows wider than the server's network buffer leave it one by one, as they are made.
  auto result = CaptureStdout(out, [&] {
    // At 10 ms a row the whole result would take about 1000 s, so the 500 ms deadline is sure to
    // fall among the rows.
    return store->Query(context, {"SELECT seq, REPEAT('x', 20000), SLEEP(0.01) FROM seq_1_to_100000",
                                  {Property("seq"), Property("wide"), Property("s")}});
  });
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  int rows = 0;
  Row row;
  while (result->Cursor->HasMore()) {
    // Once HasMore has said yes, the read must succeed even if the deadline passes between the two
    // calls.
    ASSERT_TRUE(result->Cursor->Read(context, &row).has_value());
    ++rows;
  }
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 100000);
  EXPECT_TRUE(context.Done());
  // The pattern differs from the one in the test before because a statement with a deadline begins
  // with its time limit and not with SELECT.
  EXPECT_EQ(RunningStatements("SET STATEMENT%"), 0);
}

TEST_F(QueryTest, ServerFailureAfterSomeRowsReachesTheReader) {
  // For seq 3 the inner SELECT yields two rows where one value is wanted, which the server can
  // report only once it gets there, as error 1242.
  auto result = store->Query(Context::Background(),
                             {"SELECT seq, IF(seq = 3, (SELECT 1 UNION SELECT 2), seq) FROM seq_1_to_5",
                              {Property("a"), Property("b")}});
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  std::optional<Error> failure;
  int rows = 0;
  Row row;
  while (result->Cursor->HasMore()) {
    // HasMore answers yes while the failure is pending, and Read hands it over. Without that, a
    // reader would take the cut-off result for a complete one.
    auto read = result->Cursor->Read(Context::Background(), &row);
    if (!read) {
      failure = read.error();
      break;
    }
    ++rows;
  }
  ASSERT_TRUE(failure.has_value()) << rows << " rows and no error";
  EXPECT_EQ(failure->Code(), 1242) << failure->Message();
  // Rows 1 and 2 may come through before the failure, row 3 never does.
  EXPECT_LT(rows, 3);
  // After the error has been delivered the cursor is over, so a loop that did not break would end
  // too.
  EXPECT_FALSE(result->Cursor->HasMore());
}

}  // namespace
}  // namespace lorvex::store::testing
