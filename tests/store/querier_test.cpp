// The querier from Cypher text to rows and history rows, against the test server.
#include "engine/querier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <chrono>
#include <ostream>
#include <regex>
#include <thread>

#include "cypher/transformer.h"
#include "engine/translator.h"
#include "engine/sql_text.h"
#include "own_mariadb.h"
#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using namespace std::chrono_literals;
using model::Row;

// The statement the querier is expected to send for `cypher`.
std::string TranslationOf(const std::string& cypher) {
  auto parsed = cypher::TransformCypher(cypher);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().Message();
  // EXPECT_TRUE lets the function run on, and a function that returns a value cannot use ASSERT.
  // The early return keeps the empty result from being dereferenced below.
  if (!parsed) return "";
  auto translation = engine::NewSQLQueryTranslator().Translate(*parsed);
  EXPECT_TRUE(translation.has_value()) << translation.error().Message();
  return translation ? translation->Query : "";
}

// What one query gives and leaves behind.
struct Observed {
  std::string printed;
  std::string outcome;  // the rows, or the error
  std::vector<std::string> history;  // the row it added: text, SQL, status, error
  // Compares the members in order, so two runs are equal when their printed text, outcome and
  // history row all agree. The execution time is not a member, because it differs from run to run.
  bool operator==(const Observed&) const = default;
};

// Lets googletest print a readable Observed when an EXPECT_EQ on two of them fails. The brackets
// around each history cell make an empty cell, such as the SQL of a parse failure, visible.
std::ostream& operator<<(std::ostream& out, const Observed& observed) {
  out << "printed: " << observed.printed << "\noutcome: " << observed.outcome << "\nhistory:";
  for (const auto& cell : observed.history) out << " [" << cell << "]";
  return out;
}

// Tries the three kinds of value that carry text in turn. A value of any other kind, as a null is,
// comes out as "<nil>", so a null in a row can be told from an empty string.
std::string TextOf(const model::RowValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  if (auto* asset = std::get_if<model::AssetWithID>(&value)) return asset->String();
  if (auto* relation = std::get_if<model::RelationWithID>(&value)) return relation->String();
  return "<nil>";
}

class QuerierTest : public StoreTest {
 protected:
  // The base set-up comes first and the tables next, since the inserts need both. The relation
  // goes in last because it refers to assets 1 and 3.
  void SetUp() override {
    StoreTest::SetUp();
    CreateTables();
    ASSERT_TRUE(
        database.Exec("INSERT INTO assets (id, type, value) VALUES (1, 'device', 'k1'), (2, 'device', 'k2'), "
                      "(3, 'ip', '10.0.0.1')"));
    ASSERT_TRUE(
        database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 3, 'has_ip', 's1')"));
  }

  // The querier is gone when this returns, while callers go on reading the cursor of the result. A
  // result must therefore not depend on the querier that made it, just on the store, which the
  // fixture keeps.
  Result<engine::QuerierResult> Run(const Context& context, const std::string& cypher, std::string& printed) {
    engine::Querier querier(*store, *store);
    return CaptureStdout(printed, [&] { return querier.Query(context, cypher); });
  }

  // Runs one query to its end and flattens what it did into text. Each cell is followed by "|" and
  // each row by a line break, so a single row with one cell k1 becomes "k1|\n" and a query without
  // rows gives "". An error becomes the outcome instead of failing the test, so that failing
  // queries can be compared too.
  Observed Observe(engine::Querier& querier, const std::string& cypher, const engine::Parameters& parameters = {}) {
    Observed observed;
    auto result =
        CaptureStdout(observed.printed, [&] { return querier.Query(Context::Background(), cypher, parameters); });
    if (result) {
      std::vector<std::string> rows;
      Row row;
      while (result->Cursor->HasMore()) {
        // A failed read ends the loop but stays in the outcome as a row of its own, so a result
        // that breaks off cannot pass for a shorter one.
        if (auto read = result->Cursor->Read(Context::Background(), &row); !read) {
          rows.push_back("read error: " + read.error().Message());
          break;
        }
        std::string line;
        for (const auto& value : row) line += TextOf(value) + "|";
        rows.push_back(line);
      }
      // The statements need not fix an order, so the rows are sorted before they are joined.
      // Expected texts in the tests must be in byte order for this reason.
      std::sort(rows.begin(), rows.end());
      for (const auto& line : rows) observed.outcome += line + "\n";
    } else {
      observed.outcome = "error: " + result.error().Message();
    }
    // The highest id is the row added last. The query must have ended, and no other may run beside
    // it, for this to be its own row. A NULL error is turned into the text 'NULL' so that it can
    // be held as a string.
    auto added = database.Rows(
        "SELECT query_cypher, query_sql, status, IFNULL(error, 'NULL') FROM query_history ORDER BY id DESC LIMIT 1");
    if (!added.empty()) observed.history = added.front();
    return observed;
  }

  // Gives the whole history, oldest first, with NULL times and errors as the text 'NULL'. Unlike
  // Observe it includes the execution time, so a test that expects a time must take it from the
  // result's statistics.
  std::vector<std::vector<std::string>> History() const {
    return database.Rows(
        "SELECT query_cypher, query_sql, IFNULL(execution_time_ms, 'NULL'), status, IFNULL(error, 'NULL') "
        "FROM "
        "query_history ORDER BY id");
  }
};

TEST_F(QuerierTest, SuccessfulQueryGivesRowsAndASuccessRow) {
  const std::string cypher = "MATCH (n:device) RETURN n, n.value";
  std::string printed;
  // The time limit matters here: it is what puts the SET STATEMENT prefix with its seconds into
  // the printed text checked below.
  auto result = Run(Context::WithTimeout(30s), cypher, printed);
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->Projections.size(), 2u);

  std::vector<Row> rows;
  while (result->Cursor->HasMore()) {
    Row row;
    ASSERT_TRUE(result->Cursor->Read(Context::Background(), &row).has_value());
    rows.push_back(row);
  }
  // The query has no ORDER BY, so the rows are put in order by their second column, n.value.
  // std::get throws if that column is not a string.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::get<std::string>(a[1]) < std::get<std::string>(b[1]);
  });
  EXPECT_EQ(rows, (std::vector<Row>{{model::AssetWithID{"1", {"device", "k1"}}, std::string("k1")},
                                    {model::AssetWithID{"2", {"device", "k2"}}, std::string("k2")}}));
  ASSERT_TRUE(result->Cursor->Close().has_value());

  const std::string sql = TranslationOf(cypher);
  std::smatch match;
  // The SQL can span several lines, and "." does not match a line break in this regex grammar,
  // hence [\s\S]. The match refers into the string printed, which must stay unchanged while match
  // is used.
  ASSERT_TRUE(
      std::regex_match(printed, match,
                       std::regex("SET STATEMENT max_statement_time=(3[45]\\.[0-9]{6}) FOR ([\\s\\S]*)\n")))
      << printed;
  // A context of 30 s gives a statement limit of a little under 35 s, about five seconds more than
  // the context has left. A value below 35 shows that the time already spent was taken off.
  EXPECT_LT(std::stod(match[1]), 35.0);
  EXPECT_EQ(match[2], sql);
  // The line the edges print for the query tells the time the history records.
  const std::string milliseconds =
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(result->Statistics.Execution).count());
  EXPECT_EQ(engine::FoundResultsLine(result->Statistics), "Found results in " + milliseconds + "ms\n");
  // duration_cast cuts off the fraction, so 12.9 ms is recorded as 12. The statistics, the printed
  // line and the history agree because all of them cut the same duration.
  EXPECT_EQ(History(), (std::vector<std::vector<std::string>>{{cypher, sql, milliseconds, "SUCCESS", "NULL"}}));
  EXPECT_GT(result->Statistics.Parsing.count(), 0);
}

TEST_F(QuerierTest, FailuresAreRecordedAndReturned) {
  struct Case {
    std::string name;
    std::string cypher;
    bool withSQL;  // whether a translation was produced before the failure
  };
  // Without these tables the third case translates but fails in the database. The query_history
  // table stays, so the failure can still be recorded.
  ASSERT_TRUE(database.Exec("DROP TABLE property_values, relations"));
  const Case cases[] = {
      {"parse", "MATCH (n RETURN n", false},
      {"translation", "MATCH (n) RETURN n SKIP 1", false},
      {"database", "MATCH (a)-[r:has_ip]->(b) RETURN a, r, b", true},
  };
  for (const auto& c : cases) {
    // Leaves the row of this case alone in the history, which is compared as a whole below.
    ASSERT_TRUE(database.Exec("DELETE FROM query_history"));
    std::string printed;
    auto result = Run(Context::Background(), c.cypher, printed);
    ASSERT_FALSE(result.has_value()) << c.name;
    const std::string sql = c.withSQL ? TranslationOf(c.cypher) : "";
    // A failed query has no execution time, so that column is NULL. The SQL is empty unless
    // translation had succeeded, and the recorded error is word for word the one the caller gets.
    EXPECT_EQ(
        History(),
        (std::vector<std::vector<std::string>>{{c.cypher, sql, "NULL", "FAILURE", result.error().Message()}}))
        << c.name;
  }
}

TEST_F(QuerierTest, AnUnreadableRegularExpressionIsTheClientsFault) {
  std::string printed;
  auto result = Run(Context::Background(), "MATCH (n) WHERE n.value =~ '(' RETURN n.value", printed);
  // The server may report a bad pattern when the statement is sent, while rows are read or when
  // the cursor is closed. The test accepts the error from whichever step gives it first.
  std::optional<Error> failure;
  if (!result) {
    failure = result.error();
  } else {
    Row row;
    while (!failure && result->Cursor->HasMore()) {
      if (auto read = result->Cursor->Read(Context::Background(), &row); !read) failure = read.error();
    }
    // Close is asked just when no read failed, so a later error cannot take the place of the
    // first.
    if (!failure) {
      if (auto closed = result->Cursor->Close(); !closed) failure = closed.error();
    }
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Kind(), ErrorKind::InvalidRequest) << failure->Message();
  // 1139 is the number MariaDB gives for a regular expression it cannot compile. It has to survive
  // as the code even though the kind says that the request was at fault.
  EXPECT_EQ(failure->Code(), 1139) << failure->Message();
}

TEST_F(QuerierTest, FailureMessagesOfEachStep) {
  std::string printed;
  auto translation = Run(Context::Background(), "MATCH (n) RETURN n SKIP 1", printed);
  ASSERT_FALSE(translation.has_value());
  EXPECT_EQ(translation.error().Message(), "SKIP must be used in combination with limit");

  auto parse = Run(Context::Background(), "MATCH (n RETURN n", printed);
  ASSERT_FALSE(parse.has_value());
  // rfind with start position 0 can match at the very beginning alone, which makes this a prefix
  // check. The rest of the message is left open.
  EXPECT_EQ(parse.error().Message().rfind("Parsing errors detected: ", 0), 0u) << parse.error().Message();

  // Both messages above come from steps before the database. To get one from the database itself,
  // the table that the next query reads is taken away.
  ASSERT_TRUE(database.Exec("DROP TABLE property_values, relations"));
  ASSERT_TRUE(database.Exec("DROP TABLE assets"));
  auto rejected = Run(Context::Background(), "MATCH (n:device) RETURN n", printed);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().Code(), 1146);
  EXPECT_EQ(rejected.error().Message(), "Error 1146: Table '" + database.name() + ".assets' doesn't exist");
}

// A query whose history row cannot be written counts as failed, even if its statement succeeded.
// The two messages differ: "query history" after a success, "query error" after a failure, whose
// own message is then lost to the caller.
TEST_F(QuerierTest, HistoryFailuresReplaceTheOutcome) {
  ASSERT_TRUE(database.Exec("DROP TABLE query_history"));
  std::string printed;
  auto succeeded = Run(Context::WithTimeout(30s), "MATCH (n:device) RETURN n", printed);
  ASSERT_FALSE(succeeded.has_value());
  EXPECT_EQ(succeeded.error().Message(), "Unable to save query history in database: Error 1146: Table '" +
                                             database.name() + ".query_history' doesn't exist");
  // The dropped result let its connection go.
  EXPECT_EQ(OtherConnections(), 0);

  auto failed = Run(Context::Background(), "MATCH (n RETURN n", printed);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "Unable to save query error in database: Error 1146: Table '" +
                                          database.name() + ".query_history' doesn't exist");
}

TEST_F(QuerierTest, CancelledContextCannotBeRecordedEither) {
  std::string printed;
  auto context = Context::Background();
  // Cancelled before the query starts. The history row is refused under the same context, so the
  // caller sees the failure to record and no row is left. A passed deadline is treated
  // differently: its failure is still recorded, as the next test shows.
  context.Cancel();
  auto result = Run(context, "MATCH (n:device) RETURN n", printed);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), "Unable to save query error in database: context canceled");
  EXPECT_TRUE(History().empty());
}

// Past the deadline no row is handed out, whether the statement had sent none or some: the query
// fails as stopped by its limit and its history row says so, written after the deadline.
TEST_F(QuerierTest, AQueryPastItsLimitFailsAndIsRecordedAsAFailure) {
  // seq_1_to_3000 is a virtual table of MariaDB's Sequence engine. The ids run from 11 to 3010,
  // clear of the fixture's 1 to 3, and make 3002 devices in all.
  ASSERT_TRUE(database.Exec("INSERT INTO assets (id, type, value) SELECT seq + 10, 'device', CONCAT('d', seq) "
                            "FROM seq_1_to_3000"));
  struct Case {
    std::chrono::milliseconds limit;
    std::string cypher;
    std::string limitText;
  };
  // The first limit is too short for nearly any work. The second query has to count 3002 cubed,
  // about 27 billion, combinations before its one row exists. The third has about 9 million rows
  // and can send some before the limit strikes.
  for (const Case& c : std::vector<Case>{
           {1ms, "MATCH (n:device) RETURN n", "0.001 s"},
           {300ms, "MATCH (a:device), (b:device), (c:device) RETURN count(*)", "0.3 s"},
           {300ms, "MATCH (a:device), (b:device) RETURN a.value, b.value", "0.3 s"},
       }) {
    ASSERT_TRUE(database.Exec("DELETE FROM query_history"));
    std::string printed;
    auto result = Run(Context::WithTimeout(c.limit), c.cypher, printed);
    // The failure comes from Query itself, even for the statement that had begun to give rows, so
    // the caller never holds a cursor over part of a result.
    ASSERT_FALSE(result.has_value()) << c.cypher;
    EXPECT_EQ(result.error().Kind(), ErrorKind::TimedOut) << result.error().Message();
    // The text after the colon depends on where the query was stopped, so just the start is fixed.
    // The limit is told in seconds: 300 ms reads "0.3 s".
    EXPECT_TRUE(result.error().Message().starts_with("The query was stopped after " + c.limitText + ": "))
        << result.error().Message();
    auto history = database.Rows("SELECT query_cypher, status, error FROM query_history");
    ASSERT_EQ(history.size(), 1u) << c.cypher;
    EXPECT_EQ(history[0], (std::vector<std::string>{c.cypher, "FAILURE", result.error().Message()}));
  }
}

// One store serves queries from many threads at once, each on connections of its own.
TEST_F(QuerierTest, QueriesFromManyThreadsRunSideBySide) {
  constexpr int kThreads = 8;
  constexpr int kQueriesEach = 10;
  // The threads count failures here and the test checks the sum once they are joined, so a failing
  // query does not stop the others.
  std::atomic<int> failures{0};
  std::string printed;
  // Standard output belongs to the whole process, so it is captured once around all the threads
  // and not per query. The lambda returns 0 because the capture hands back what its function
  // returns.
  CaptureStdout(printed, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        engine::Querier querier(*store, *store);
        for (int i = 0; i < kQueriesEach; ++i) {
          // A new context for each query gives each its full 30 s. One shared by the loop would
          // let the earlier queries use up the time of the later ones.
          auto context = Context::WithTimeout(30s);
          auto result = querier.Query(context, "MATCH (n:device) RETURN n.value");
          if (!result) {
            ++failures;
            continue;
          }
          std::vector<std::string> values;
          Row row;
          while (result->Cursor->HasMore()) {
            // Breaking off leaves too few values, which the comparison below counts as a failure.
            if (!result->Cursor->Read(context, &row) || row.size() != 1) break;
            values.push_back(std::get<std::string>(row[0]));
          }
          std::sort(values.begin(), values.end());
          if (values != std::vector<std::string>{"k1", "k2"}) ++failures;
          // A second kind of store call while the query's result is still in scope, so reading and
          // listing are mixed across the threads.
          if (!store->ListImporters(context)) ++failures;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return 0;
  });
  // The join above must come first: the counts and the check for open connections hold when no
  // thread has a query or a result left. 8 threads with 10 queries each make 80 SUCCESS rows.
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM query_history WHERE status = 'SUCCESS'"),
            std::to_string(kThreads * kQueriesEach));
  EXPECT_EQ(OtherConnections(), 0);
}

TEST_F(QuerierTest, CachedRunsGiveWhatAColdRunGives) {
  struct Case {
    std::string cypher;
    bool translates;
  };
  const Case cases[] = {
      {"MATCH (n:device) RETURN n, n.value", true},
      {"MATCH (a)-[r:has_ip]->(b) RETURN a, r, b", true},
      {"MATCH (n:ip) WHERE n.value = '10.0.0.1' RETURN n.value", true},
      {"MATCH (n RETURN n", false},          // parse error
      {"MATCH (n) RETURN n SKIP 1", false},  // translation error
  };
  // A null cache means that each query is parsed and translated anew, which makes this querier the
  // measure for the cached one.
  engine::Querier cold(*store, *store, nullptr);
  // Sixteen places for three texts that translate, so no entry is dropped and the counts at the
  // end are exact.
  engine::TranslationCache cache(16);
  engine::Querier warm(*store, *store, &cache);
  size_t translated = 0;
  for (const auto& c : cases) {
    Observed expected = Observe(cold, c.cypher);
    // Guards the access to cells 2 and 1 below: without a history row the vector would be empty.
    ASSERT_EQ(expected.history.size(), 4u) << c.cypher;
    EXPECT_EQ(expected.history[2], c.translates ? "SUCCESS" : "FAILURE") << c.cypher;
    // The first warm run fills the cache, the second takes from it.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Observe(warm, c.cypher), expected) << c.cypher << " round " << round;
    }
    if (c.translates) {
      ++translated;
      // The second argument is empty because the query has no parameters. This look-up is counted
      // in the statistics like those of the querier, so adding or removing one changes the totals
      // expected at the end.
      auto kept = cache.Find(engine::TranslationKey(c.cypher, ""));
      ASSERT_NE(kept, nullptr) << c.cypher;
      EXPECT_EQ(kept->Translation.Query, TranslationOf(c.cypher));
      EXPECT_EQ(kept->Translation.Query, expected.history[1]);
      auto model = cypher::TransformCypher(c.cypher);
      ASSERT_TRUE(model.has_value());
      EXPECT_TRUE(kept->Model == *model) << c.cypher;
    } else {
      EXPECT_EQ(cache.Find(engine::TranslationKey(c.cypher, "")), nullptr) << c.cypher << ": an error was kept";
    }
  }
  auto counts = cache.Statistics();
  EXPECT_EQ(counts.Entries, translated);
  // Per translated text: a miss, a hit, and the look-up above; per failing one: three misses.
  EXPECT_EQ(counts.Hits, 2 * translated);
  EXPECT_EQ(counts.Misses, translated + 3 * (std::size(cases) - translated));
  EXPECT_EQ(OtherConnections(), 0);
}

// Sixteen threads share one cache that is too small for their texts, so entries are dropped and
// made again while others read them.
TEST_F(QuerierTest, ManyThreadsShareOneCache) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 3;
  std::vector<std::string> texts;
  std::vector<std::string> expected;
  engine::Querier cold(*store, *store, nullptr);
  for (const char* value : {"k1", "k2", "10.0.0.1", "none"}) {
    for (const char* label : {"device", "ip"}) {
      // Four values with two labels give eight texts. Pairs that do not fit, such as an ip with
      // value k1, expect an empty outcome, and none gives more than one row, so no sorting is
      // needed in the threads.
      texts.push_back(std::string("MATCH (n:") + label + ") WHERE n.value = '" + value + "' RETURN n.value");
      expected.push_back(Observe(cold, texts.back()).outcome);
    }
  }
  // Removes the rows of the cold runs, so that the count at the end covers the threads alone.
  ASSERT_TRUE(database.Exec("DELETE FROM query_history"));
  // Room for four of the eight texts, so each round has to push entries out.
  engine::TranslationCache cache(texts.size() / 2);
  std::atomic<int> failures{0};
  std::string printed;
  CaptureStdout(printed, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop changes it, and leaves its scope, while the
      // threads run. The rest is shared by reference and outlives them, since they are joined
      // before the lambda ends.
      threads.emplace_back([&, t] {
        engine::Querier querier(*store, *store, &cache);
        for (int round = 0; round < kRounds; ++round) {
          for (size_t i = 0; i < texts.size(); ++i) {
            // Shifts the starting text by the thread's number: thread 3 begins with text 3 and
            // thread 11 does too, modulo 8. Different texts are thus asked for at the same time,
            // and some by two threads at once.
            size_t pick = (i + static_cast<size_t>(t)) % texts.size();
            auto result = querier.Query(Context::Background(), texts[pick]);
            if (!result) {
              ++failures;
              continue;
            }
            std::vector<std::string> rows;
            Row row;
            while (result->Cursor->HasMore()) {
              if (!result->Cursor->Read(Context::Background(), &row)) break;
              // Builds the same form as Observe, a "|" after the cell and a line break after the
              // row, or the comparison with expected would fail.
              rows.push_back(TextOf(row.front()) + "|");
            }
            std::string outcome;
            for (const auto& line : rows) outcome += line + "\n";
            if (outcome != expected[pick]) ++failures;
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return 0;
  });
  EXPECT_EQ(failures.load(), 0);
  auto counts = cache.Statistics();
  // Each query looks in the cache exactly once: 16 threads, 3 rounds and 8 texts make 384
  // look-ups. How they divide into hits and misses depends on the timing, so just the sum is
  // fixed.
  EXPECT_EQ(counts.Hits + counts.Misses, static_cast<uint64_t>(kThreads * kRounds) * texts.size());
  EXPECT_LE(counts.Entries, texts.size() / 2);
  EXPECT_GT(counts.Hits, 0u);
  for (const auto& text : texts) {
    // DISTINCT leaves one SQL text per query if each run, cached or not, sent the same. The quotes
    // in the Cypher text are doubled because it stands inside a quoted SQL literal.
    EXPECT_EQ(database.Column("SELECT DISTINCT query_sql FROM query_history WHERE status = 'SUCCESS' AND "
                              "query_cypher = '" + std::regex_replace(text, std::regex("'"), "''") + "'"),
              std::vector<std::string>{TranslationOf(text)})
        << text;
  }
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM query_history"),
            std::to_string(kThreads * kRounds * texts.size()));
  EXPECT_EQ(OtherConnections(), 0);
}

TEST_F(QuerierTest, AParameterisedQueryIsServedFromTheCache) {
  engine::TranslationCache cache(16);
  engine::Querier querier(*store, *store, &cache);
  const std::string cypher = "MATCH (n:device) WHERE n.value = $v RETURN n.id";
  // The first run is the one miss. The other three are hits although the value changes, and the
  // last shows that k1 still gives its own row after other values have used the entry.
  const std::pair<std::string, std::string> runs[] = {{"k1", "1|\n"}, {"k2", "2|\n"}, {"none", ""}, {"k1", "1|\n"}};
  for (const auto& [value, rows] : runs) {
    Observed observed = Observe(querier, cypher, {{"v", engine::StringParameter(value)}});
    EXPECT_EQ(observed.outcome, rows) << value;
    // The history has the value written in, as before placeholders.
    ASSERT_EQ(observed.history.size(), 4u);
    EXPECT_EQ(observed.history[1], "SELECT a0.id FROM assets a0\nWHERE (a0.type = 'device' AND a0.value = '" + value + "')");
  }
  auto counts = cache.Statistics();
  EXPECT_EQ(counts.Entries, 1u);
  EXPECT_EQ(counts.Misses, 1u);
  EXPECT_EQ(counts.Hits, 3u);
  // Parameters of another kind are another translation.
  engine::ParameterValue number;
  number.Type = engine::ParameterValue::Kind::Integer;
  number.Integer = 1;
  // The same text with an integer for v gets an entry of its own, so the kinds of the parameters
  // are part of the key while their values are not. No asset value equals 1, hence no rows.
  EXPECT_EQ(Observe(querier, cypher, {{"v", number}}).outcome, "");
  EXPECT_EQ(cache.Statistics().Entries, 2u);
}

TEST_F(QuerierTest, QueryPartsRunAsPreparedStatements) {
  engine::TranslationCache cache(16);
  engine::Querier querier(*store, *store, &cache);
  engine::ParameterValue keys;
  keys.Type = engine::ParameterValue::Kind::List;
  // Two keys that match an asset, one that matches none, and one with both kinds of quote to test
  // the escaping on the way into JSON and back.
  for (const char* key : {"k2", "10.0.0.1", "none", "it's \"q\""}) keys.List.push_back(engine::StringParameter(key));
  const std::string k2 = model::AssetWithID{"2", {"device", "k2"}}.String();
  const std::string ip = model::AssetWithID{"3", {"ip", "10.0.0.1"}}.String();
  const std::string k1 = model::AssetWithID{"1", {"device", "k1"}}.String();
  // The list goes to the statement as one JSON argument; each element comes back in its JSON type.
  EXPECT_EQ(Observe(querier, "UNWIND $keys AS k MATCH (n {key: k}) RETURN k, n", {{"keys", keys}}).outcome,
            "\"10.0.0.1\"|" + ip + "|\n\"k2\"|" + k2 + "|\n");
  EXPECT_EQ(Observe(querier, "UNWIND $keys AS k RETURN k", {{"keys", keys}}).outcome,
            "\"10.0.0.1\"|\n\"it's \\\"q\\\"\"|\n\"k2\"|\n\"none\"|\n");
  // A node passed on by WITH comes back whole.
  EXPECT_EQ(Observe(querier, "MATCH (n:device)-[:has_ip]->(i) WITH n, count(i) AS c RETURN n, c").outcome,
            k1 + "|1|\n");
  EXPECT_EQ(Observe(querier, "MATCH (n:device) RETURN n.value AS v UNION MATCH (n:ip) RETURN n.value AS v").outcome,
            "10.0.0.1|\nk1|\nk2|\n");
}

TEST_F(QuerierTest, APatternOverTheJoinLimitIsRefusedBeforeAnySQLRuns) {
  std::string pattern = "MATCH (a)";
  // The start node and 30 hops of a relation and a node each reach the limit of 61 exactly. One
  // more hop adds two tables, which gives the 63 in the message below.
  for (int i = 0; i < 30; ++i) pattern += "-->()";  // 31 nodes and 30 relations: 61 tables
  engine::Querier querier(*store, *store, nullptr);
  std::string printed;
  auto within = CaptureStdout(printed, [&] { return querier.Query(Context::Background(), pattern + " RETURN a"); });
  EXPECT_TRUE(within.has_value()) << within.error().Message();
  ASSERT_TRUE(database.Exec("DELETE FROM query_history"));
  auto over = CaptureStdout(printed, [&] { return querier.Query(Context::Background(), pattern + "-->() RETURN a"); });
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Kind(), ErrorKind::InvalidRequest);
  EXPECT_EQ(over.error().Message(), "The pattern joins 63 tables; the database joins at most 61 in one query");
  // The captured text of the refused query has no statement in it, and its history row has no SQL:
  // the limit is checked before anything is sent.
  EXPECT_EQ(printed.find("SELECT"), std::string::npos);
  EXPECT_EQ(History(), (std::vector<std::vector<std::string>>{
                           {pattern + "-->() RETURN a", "", "NULL", "FAILURE", over.error().Message()}}));
  // A stored property read is one more table.
  auto read = CaptureStdout(printed, [&] { return querier.Query(Context::Background(), pattern + " RETURN a.os"); });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "The pattern joins 62 tables; the database joins at most 61 in one query");
}

TEST_F(QuerierTest, LabelsOutsideAsciiAndIntegerArithmeticAnswerAsCypherDoes) {
  engine::Querier querier(*store, *store, nullptr);
  // In the arithmetic case -7 / 2 gives -3, so division cuts towards zero, and n.id / 2 is 0 for
  // id 1. Adding a month to 31 January 2026 gives 28 February, the last day of the shorter month.
  // Of the two labels device and café, one that fits is enough.
  const std::pair<std::string, std::string> cases[] = {
      // A label or type no stored type can have gives no rows, not a database error.
      {"MATCH (n:`\u65E5\u672C\u8A9E`) RETURN n", ""},
      {"MATCH (n:device:`caf\u00E9`) RETURN n.value", "k1|\nk2|\n"},
      {"MATCH (a)-[r:`\u00FCber`]->(b) RETURN a", ""},
      // An integer divided by an integer is an integer; a float makes a float.
      {"MATCH (n {value: 'k1'}) RETURN 7 / 2, -7 / 2, 7 % 2, n.id / 2, 7 / 2.0 > 3.4", "3|-3|1|0|1|\n"},
      // Values of the expressions in their own JSON types, as the cursor checks them.
      {"MATCH (n {value: 'k1'}) RETURN {k: n.value, l: [1, 2.5, true, null]}, datetime('2026-01-31T00:00:00Z') + "
       "duration('P1M'), size('abc'), n.value =~ 'k[0-9]', split('a\\\"b', '\\\"')",
       "{\"k\":\"k1\",\"l\":[1,2.5,true,null]}|\"2026-02-28T00:00:00.000Z\"|3|true|[\"a\",\"b\"]|\n"},
  };
  for (const auto& [cypher, rows] : cases) EXPECT_EQ(Observe(querier, cypher).outcome, rows) << cypher;
}

// On a server of its own whose global mode reads no backslash escapes: values reach the
// database as arguments, so no quote, backslash or NUL in them changes the statement.
TEST(QuerierParametersTest, EveryParameterKindReachesTheDatabaseIntact) {
  // The test changes a global setting, which would reach other tests on a shared server. The
  // server is declared before the store and so is destroyed after it, when the store has gone.
  lorvex::testing::OwnMariaDB server("lorvex_params");
  ASSERT_TRUE(server.Start());
  // Must come before the store is opened: a MariaDB session takes over the global mode when it
  // connects, and later changes do not reach it.
  ASSERT_EQ(server.RootExec("SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"), 0);
  auto opened = NewMariaDB(server.Name(), server.Password(), server.Host(), server.Name(), false);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  std::shared_ptr<MariaDB> store = *opened;
  ASSERT_TRUE(store->InitializeSchema().has_value());
  // The length 8 is needed for the last string. Without it the constructor would stop at the zero
  // byte and keep "nul".
  const std::string quote = "it's", backslash = "back\\slash", nul = std::string("nul\0byte", 8);
  const std::string values[] = {quote, backslash, nul, "50%", "50x", "a' OR '1'='1"};
  // The ids follow the order of the array, from 1 for "it's" to 6 for the last value. The expected
  // rows below rely on this, so a new value belongs at the end.
  for (size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(store->Connections()
                    .Exec(Context::Background(), "INSERT INTO assets (id, type, value) VALUES (?, 't', ?)",
                          {static_cast<int64_t>(i + 1), values[i]})
                    .has_value());
  }
  using engine::ParameterValue;
  auto integer = [](int64_t value) {
    ParameterValue parameter;
    parameter.Type = ParameterValue::Kind::Integer;
    parameter.Integer = value;
    return parameter;
  };
  ParameterValue real;
  real.Type = ParameterValue::Kind::Double;
  real.Double = 2.5;
  ParameterValue yes;
  yes.Type = ParameterValue::Kind::Boolean;
  yes.Boolean = true;
  ParameterValue list;
  list.Type = ParameterValue::Kind::List;
  // A mixed list: two strings, a default ParameterValue, which stands for null, and the integer 5.
  // Matched against n.value it finds ids 1 and 3, matched against n.id just 5.
  list.List = {engine::StringParameter(quote), engine::StringParameter(nul), ParameterValue{}, integer(5)};
  struct Case {
    std::string cypher;
    engine::Parameters parameters;
    std::vector<std::string> rows;
  };
  // "%" and "_" in a parameter are plain characters: "50%" finds id 4 but not "50x", and "_" finds
  // nothing. A true value comes back as 1 and a null as "<nil>". LIMIT 0 gives all six rows, so a
  // limit of zero acts as no limit.
  const std::vector<Case> cases = {
      {"MATCH (n:t) WHERE n.value = $v RETURN n.id", {{"v", engine::StringParameter(quote)}}, {"1"}},
      {"MATCH (n:t) WHERE n.value = $v RETURN n.id", {{"v", engine::StringParameter(backslash)}}, {"2"}},
      {"MATCH (n:t) WHERE n.value = $v RETURN n.id", {{"v", engine::StringParameter(nul)}}, {"3"}},
      {"MATCH (n:t) WHERE n.value = $v RETURN n.id", {{"v", engine::StringParameter("a")}}, {}},
      {"MATCH (n:t {value: $v}) RETURN n.id", {{"v", engine::StringParameter("a' OR '1'='1")}}, {"6"}},
      {"MATCH (n:t) WHERE n.value STARTS WITH $p RETURN n.id", {{"p", engine::StringParameter("50%")}}, {"4"}},
      {"MATCH (n:t) WHERE n.value CONTAINS $p RETURN n.id", {{"p", engine::StringParameter("\\")}}, {"2"}},
      {"MATCH (n:t) WHERE n.value ENDS WITH $p RETURN n.id", {{"p", engine::StringParameter("_")}}, {}},
      {"MATCH (n:t) WHERE n.id = $i RETURN n.value", {{"i", integer(4)}}, {"50%"}},
      {"MATCH (n:t) WHERE n.id < $d RETURN n.id", {{"d", real}}, {"1", "2"}},
      {"MATCH (n:t) WHERE n.id IN $l RETURN n.id", {{"l", list}}, {"5"}},
      {"MATCH (n:t) WHERE n.value IN $l RETURN n.id", {{"l", list}}, {"1", "3"}},
      {"MATCH (n:t {value: \"it's\"}) RETURN $b, $n, $i, $d, $s",
       {{"b", yes}, {"n", ParameterValue{}}, {"i", integer(-7)}, {"d", real}, {"s", engine::StringParameter(nul)}},
       {"1|<nil>|-7|2.5|" + nul}},
      {"MATCH (n:t) RETURN n.id ORDER BY n.id SKIP $s LIMIT $k", {{"s", integer(1)}, {"k", integer(2)}}, {"2", "3"}},
      {"MATCH (n:t) RETURN n.id ORDER BY n.id LIMIT $k", {{"k", integer(0)}}, {"1", "2", "3", "4", "5", "6"}},
  };
  engine::Querier querier(*store, *store, nullptr);
  for (const auto& c : cases) {
    std::string printed;
    auto result = CaptureStdout(printed, [&] { return querier.Query(Context::WithTimeout(30s), c.cypher, c.parameters); });
    ASSERT_TRUE(result.has_value()) << c.cypher << ": " << result.error().Message();
    std::vector<std::string> rows;
    Row row;
    while (result->Cursor->HasMore()) {
      ASSERT_TRUE(result->Cursor->Read(Context::Background(), &row).has_value());
      std::string line;
      // Puts "|" between the cells and none after the last, unlike Observe, so the expected rows
      // here have no trailing bar.
      for (const auto& value : row) line += (line.empty() ? "" : "|") + TextOf(value);
      rows.push_back(line);
    }
    // Where the query orders its rows, that order is part of what is tested and must not be hidden
    // by sorting.
    if (c.cypher.find("ORDER BY") == std::string::npos) std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows) << c.cypher;
  }
}

TEST(MeasureDurationTest, TakesTheTimeOfTheFunction) {
  int calls = 0;
  auto duration = engine::MeasureDuration([&] {
    ++calls;
    std::this_thread::sleep_for(20ms);
  });
  EXPECT_EQ(calls, 1);
  // sleep_for waits at least the time given, so the lower bound holds on a slow machine too. An
  // upper bound would fail under load.
  EXPECT_GE(duration, 20ms);
}

}  // namespace
}  // namespace lorvex::store::testing
