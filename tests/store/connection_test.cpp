// The connection layer against the test server: errors, arguments, transactions, contexts and
// the authentication methods the client agrees to.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "own_mariadb.h"
#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using namespace std::chrono_literals;

// Drops the value and keeps the error, so calls with different result types fit the one signature
// the deadline cases use.
template <class T>
Status Outcome(const Result<T>& result) {
  if (!result) return Fail(result.error());
  return {};
}

TEST(HostAndPortTest, ReadsEveryAcceptedForm) {
  struct Case {
    std::string address;
    std::string host;
    unsigned port;
  };
  const Case cases[] = {
      {"", "127.0.0.1", 3306},
      {"db.example", "db.example", 3306},
      {"db.example:3307", "db.example", 3307},
      {"10.0.0.1", "10.0.0.1", 3306},
      {"[::1]", "::1", 3306},
      {"[::1]:4000", "::1", 4000},
      {"::1", "::1", 3306},
      {":3307", "127.0.0.1", 3307},
      {"localhost:65535", "localhost", 65535},
  };
  for (const auto& c : cases) {
    auto parsed = ParseHostAndPort(c.address);
    ASSERT_TRUE(parsed.has_value()) << c.address << ": " << parsed.error().Message();
    EXPECT_EQ(parsed->first, c.host) << c.address;
    EXPECT_EQ(parsed->second, c.port) << c.address;
  }
  // Refused are a port that is empty, not a number, zero or above 65535, a bracket left open, and
  // anything after the closing bracket that is not a colon with a port. None of them falls back to
  // the default port.
  for (const char* bad : {"db:", "db:abc", "db:0", "db:70000", "db:33o6", "[::1", "[::1]x", "[::1]:"}) {
    EXPECT_FALSE(ParseHostAndPort(bad).has_value()) << bad;
  }
}

class ConnectionTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The tests lean on both columns: AUTO_INCREMENT on a new table makes the ids start at 1, and
    // UNIQUE lets a repeated name provoke a duplicate error.
    ASSERT_TRUE(
        database.Exec("CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) UNIQUE)"));
  }
  Pool& pool() { return store->Connections(); }
};

TEST_F(ConnectionTest, ServerErrorsCarryTheirNumber) {
  const auto background = Context::Background();
  // Without arguments the text is sent as it stands; the query below passes one and so goes
  // through a prepared statement. Both ways have to report the server's error number.
  auto plain = pool().Exec(background, "SELECT * FROM missing_table");
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().Code(), 1146);
  EXPECT_EQ(plain.error().Message(),
            "Error 1146: Table '" + database.name() + ".missing_table' doesn't exist");

  auto prepared = pool().Query(background, "SELECT * FROM missing_table WHERE id = ?", {int64_t{1}});
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().Code(), 1146);

  // Several statements in one text are refused: multi-statement mode is off.
  auto twoStatements = pool().Exec(background, "SELECT 1; DROP TABLE items");
  // The server rejects the whole text as a syntax error before running any of it. The count below
  // can succeed only if the table was not dropped.
  ASSERT_FALSE(twoStatements.has_value());
  EXPECT_EQ(twoStatements.error().Code(), 1064);
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM items"), "0");
}

// On a server of its own: the global mode changed here must not reach the other tests.
TEST(SessionModeTest, BackslashEscapesHoldWhateverTheServersMode) {
  // The script's name serves as user and as database alike, which is why Name() appears twice in
  // the settings below.
  lorvex::testing::OwnMariaDB server("lorvex_sqlmode");
  ASSERT_TRUE(server.Start());
  auto address = ParseHostAndPort(server.Host());
  ASSERT_TRUE(address.has_value());
  Pool pool(ConnectionSettings{server.Name(), server.Password(), address->first, address->second, server.Name()});
  // The script's user may not change the global mode, so root does it over the local socket.
  ASSERT_EQ(server.RootExec("SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"), 0);
  // The SQL text is 'it\'s'. Under NO_BACKSLASH_ESCAPES the literal would end at the second quote
  // and the statement would fail to parse, so the query itself tests the mode as much as the
  // values it returns.
  auto rows = pool.Query(Context::Background(), "SELECT 'it\\'s', @@SESSION.sql_mode, @@GLOBAL.sql_mode");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front()[0], "it's");
  // The session must be free of the mode while the global value still has it. The second check
  // shows that the change by root took effect; without it the test could pass on an unchanged
  // server.
  EXPECT_EQ(rows->front()[1]->find("NO_BACKSLASH_ESCAPES"), std::string::npos);
  EXPECT_NE(rows->front()[2]->find("NO_BACKSLASH_ESCAPES"), std::string::npos);
}

TEST_F(ConnectionTest, ArgumentsAndValuesSurviveTheRoundTrip) {
  // Mixes three-byte and four-byte UTF-8 characters with quotes and a backslash, which would be
  // damaged by a narrower character set or by wrong escaping.
  const std::string unicode = "名前 \xF0\x9F\x98\x80 'quoted' \\ back";
  const std::string longText(5000, 'x');
  // The integer is 2^53 + 1, which a double cannot hold: a detour through floating point would
  // return 9007199254740992. The null and the empty string stand side by side to show that they
  // stay distinct.
  auto rows = pool().Query(Context::Background(), "SELECT ?, ?, ?, ?, CAST(? AS CHAR)",
                           {unicode, longText, nullptr, int64_t{9007199254740993}, std::string()});
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  ASSERT_EQ(rows->size(), 1u);
  const Values& row = rows->front();
  ASSERT_EQ(row.size(), 5u);
  EXPECT_EQ(row[0], unicode);
  EXPECT_EQ(row[1], longText);
  EXPECT_EQ(row[2], std::nullopt);
  EXPECT_EQ(row[3], "9007199254740993");
  EXPECT_EQ(row[4], "");

  // The same checks without arguments, so that long values and NULL are also read correctly from a
  // plain text result. The number arrives as the string "12".
  auto text = pool().Query(Context::Background(), "SELECT REPEAT('y', 3000), NULL, 12");
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_EQ(text->front(), (Values{std::string(3000, 'y'), std::nullopt, "12"}));

  auto charset =
      pool().Query(Context::Background(), "SELECT @@character_set_connection, @@collation_connection");
  ASSERT_TRUE(charset.has_value());
  EXPECT_EQ(charset->front(), (Values{"utf8mb4", "utf8mb4_general_ci"}));

  // Two placeholders and one argument: the call has to fail rather than send the statement with a
  // value missing.
  auto wrongCount = pool().Exec(Context::Background(), "SELECT ?, ?", {int64_t{1}});
  EXPECT_FALSE(wrongCount.has_value());
}

TEST_F(ConnectionTest, PreparedStatementRunsManyTimesInATransaction) {
  const auto background = Context::Background();
  auto tx = pool().Begin(background);
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  auto insert = tx->Prepare(background, "INSERT INTO items (name) VALUES (?)");
  ASSERT_TRUE(insert.has_value()) << insert.error().Message();
  // One prepared statement is run three times with new arguments. The loop counter doubles as the
  // expected id, since the table starts empty.
  for (int64_t expected = 1; expected <= 3; ++expected) {
    auto inserted = insert->Exec(background, {"n" + std::to_string(expected)});
    ASSERT_TRUE(inserted.has_value()) << inserted.error().Message();
    EXPECT_EQ(inserted->LastInsertId, static_cast<uint64_t>(expected));
    EXPECT_EQ(inserted->AffectedRows, 1u);
  }
  // The name was inserted by the first run, so the UNIQUE column refuses it. Only this row is
  // lost, and the transaction and the statement stay usable.
  auto duplicate = insert->Exec(background, {"n1"});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().Code(), kErrorDuplicateEntry);
  // The transaction goes on after a refused row.
  auto lookup = tx->Query(background, "SELECT id FROM items WHERE name = ?", {"n2"});
  ASSERT_TRUE(lookup.has_value());
  ASSERT_EQ(lookup->size(), 1u);
  EXPECT_EQ(ParseInt64(lookup->front().front()), 2);
  // The statement belongs to the transaction's connection, so it is closed before the commit ends
  // the transaction.
  ASSERT_TRUE(insert->Close().has_value());
  ASSERT_TRUE(tx->Commit().has_value());
  // A finished transaction refuses further statements. Otherwise they would run outside of it and
  // take effect without a commit.
  EXPECT_FALSE(tx->Exec(background, "SELECT 1").has_value());

  auto removed = pool().Exec(background, "DELETE FROM items WHERE id >= ?", {int64_t{2}});
  ASSERT_TRUE(removed.has_value());
  // The rows n2 and n3, with ids 2 and 3. That they can be deleted from a new connection also
  // shows that the commit took effect.
  EXPECT_EQ(removed->AffectedRows, 2u);
  EXPECT_EQ(database.Column("SELECT name FROM items"), std::vector<std::string>{"n1"});
}

TEST_F(ConnectionTest, UncommittedTransactionsLeaveNothing) {
  const auto background = Context::Background();
  {
    auto tx = pool().Begin(background);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(tx->Exec(background, "INSERT INTO items (name) VALUES (?)", {"rolled back"}).has_value());
    ASSERT_TRUE(tx->Rollback().has_value());
    // The first rollback ended the transaction, so a second one is reported as an error.
    EXPECT_FALSE(tx->Rollback().has_value());
  }
  {
    // Here neither Commit nor Rollback is called: leaving the block destroys the transaction, and
    // that alone has to undo the insert and release the connection.
    auto tx = pool().Begin(background);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(tx->Exec(background, "INSERT INTO items (name) VALUES (?)", {"dropped"}).has_value());
  }
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM items"), "0");
  EXPECT_EQ(OtherConnections(), 0);
}

TEST_F(ConnectionTest, NoConnectionStaysOpenAfterUse) {
  const auto background = Context::Background();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool().Exec(background, "INSERT INTO items (name) VALUES (?)", {"i" + std::to_string(i)}));
    ASSERT_TRUE(pool().Query(background, "SELECT name FROM items"));
  }
  // Ten statements have run by now. A connection left behind by any of them would be counted here.
  EXPECT_EQ(OtherConnections(), 0);
}

// Each way a statement can be waiting on the server, abandoned under a short deadline.
TEST_F(ConnectionTest, DeadlineAbandonsTheStatementAndStopsItOnTheServer) {
  // The statement is held as a function of the context, so one loop can apply the same deadline to
  // different ways of running it.
  struct Case {
    std::string name;
    std::function<Status(const Context&)> run;
  };
  const Case cases[] = {
      {"plain text", [&](const Context& c) { return Outcome(pool().Exec(c, "SELECT SLEEP(5)")); }},
      {"prepared",
       [&](const Context& c) { return Outcome(pool().Query(c, "SELECT SLEEP(?)", {int64_t{5}})); }},
      {"transaction",
       [&](const Context& c) -> Status {
         // The deadline covers Begin as well as the statement. When the call is abandoned, tx is
         // destroyed on return, so its connection must be closed even though it was busy.
         auto tx = pool().Begin(c);
         if (!tx) return Fail(tx.error());
         return Outcome(tx->Exec(c, "SELECT SLEEP(5)"));
       }},
  };
  for (const auto& c : cases) {
    // A new context per case, since an expired one would fail the next case before it began. The
    // clock starts right after it.
    auto context = Context::WithTimeout(200ms);
    auto start = std::chrono::steady_clock::now();
    auto outcome = c.run(context);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error().Message(), "context deadline exceeded") << c.name;
    // The deadline is 0.2 s and the statement sleeps for 5 s. Returning within 3 s shows that the
    // client did not wait for the sleep, with room for a slow machine.
    EXPECT_LT(elapsed, 3s) << c.name;
    // Returning early is not enough: the statement must also have ended on the server. The pattern
    // stops at the bracket so that it matches both SLEEP(5) and SLEEP(?).
    EXPECT_EQ(RunningStatements("SELECT SLEEP(%"), 0) << c.name;
  }
  EXPECT_EQ(OtherConnections(), 0);
}

TEST_F(ConnectionTest, CancellationAbandonsTheStatement) {
  auto context = Context::Background();
  // The context is captured by value, and cancelling this copy has to end the call that uses the
  // original: copies share one state.
  std::thread canceller([context] {
    std::this_thread::sleep_for(100ms);
    context.Cancel();
  });
  auto outcome = pool().Exec(context, "SELECT SLEEP(5)");
  // Joined before the first fatal check, because a failing ASSERT returns at once and destroying a
  // thread that is still joinable terminates the program.
  canceller.join();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().Message(), "context canceled");
  EXPECT_EQ(RunningStatements("SELECT SLEEP(%"), 0);
}

TEST_F(ConnectionTest, ClosingARowSetEarlyStopsTheStatement) {
  auto connection = pool().Open(Context::Background());
  ASSERT_TRUE(connection.has_value());
  // A hundred million rows from MariaDB's sequence engine, far too many to read to the end, so
  // Close has to stop the statement instead of draining it.
  auto rows = connection->Stream(Context::Background(), "SELECT seq, 'x' AS filler FROM seq_1_to_100000000");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  EXPECT_EQ(rows->ColumnNames(), (std::vector<std::string>{"seq", "filler"}));
  auto first = rows->Next(Context::Background());
  // Next answers on two levels: the result says whether the call worked, the bool inside it
  // whether a row is there.
  ASSERT_TRUE(first.has_value() && *first);
  EXPECT_EQ(rows->Row().front(), "1");
  ASSERT_TRUE(rows->Close().has_value());
  // After Close the row set reports its end, not an error and not a further row.
  EXPECT_FALSE(*rows->Next(Context::Background()));
  ASSERT_TRUE(connection->Close().has_value());
  EXPECT_EQ(RunningStatements("SELECT seq%"), 0);
  EXPECT_EQ(OtherConnections(), 0);
}

// A TCP port that completes connections but never says a word, as a hung server would.
class SilentListener {
 public:
  // The port in the address is left at 0, so the kernel picks a free one and getsockname reads it
  // back. Tests can then run side by side without agreeing on a port.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~SilentListener() { ::close(fd_); }
  unsigned port() const { return port_; }
  bool WasContacted() const {
    // The kernel completes connections into the backlog without accept, so a client gets through
    // although nobody serves it. The socket is non-blocking, so with nobody waiting accept fails
    // at once and the answer is false. Each call takes one connection off the queue.
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

TEST(ConnectionContextTest, EndedContextNeverReachesTheServer) {
  SilentListener listener;
  Pool pool(ConnectionSettings{"user", "pw", "127.0.0.1", listener.port(), "db", false});
  // The deadline is already in the past when the call begins.
  auto expired = Context::WithTimeout(-1ms);
  auto outcome = pool.Exec(expired, "INSERT INTO query_history (query_cypher) VALUES (?)", {"x"});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().Message(), "context deadline exceeded");
  // The error text alone would be the same if the client had connected first and given up
  // afterwards. The listener shows that no connection was attempted.
  EXPECT_FALSE(listener.WasContacted());
}

TEST(ConnectionContextTest, DeadlineAbandonsAConnectionThatNeverCompletes) {
  SilentListener listener;
  Pool pool(ConnectionSettings{"user", "pw", "127.0.0.1", listener.port(), "db", false});
  auto start = std::chrono::steady_clock::now();
  // The TCP connection succeeds but the server's greeting never comes, so the deadline has to
  // cover the handshake and not just the statement.
  auto outcome = pool.Exec(Context::WithTimeout(200ms), "SELECT 1");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().Message(), "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Tells this case from the one above: the client did connect and then ran out of time waiting.
  EXPECT_TRUE(listener.WasContacted());
}

TEST_F(ConnectionTest, WrongPasswordIsReportedWithoutIt) {
  // A copy of the working settings in which only the password is changed, so the refusal can have
  // no other cause.
  ConnectionSettings settings = SettingsFor(database);
  settings.password = "not-the-password-7f3a";
  Pool wrong(settings);
  auto outcome = wrong.Exec(Context::Background(), "SELECT 1");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().Code(), 1045);
  // Neither the password that was tried nor the server's real one may appear in the message, which
  // may end up in logs.
  EXPECT_EQ(outcome.error().Message().find("not-the-password-7f3a"), std::string::npos);
  EXPECT_EQ(outcome.error().Message().find(database.server().password), std::string::npos);
}

// A server that greets, asks the client to switch to the clear-text method and records the
// answer: the only way to see what the client sends when asked.
class ClearTextServer {
 public:
  ClearTextServer() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and all members are initialised, so the thread
    // uses nothing unfinished and a client that connects at once is kept in the backlog.
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes an accept that still waits because no client came; without it the join
  // would hang. The descriptor is closed only after the join, so the thread never uses one that
  // has been given to something else.
  ~ClearTextServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  unsigned port() const { return port_; }
  // What the client sent after the switch request; empty when it sent nothing.
  std::string Answer() {
    // The join makes reading answer_ correct without a lock, as the thread has ended by then. An
    // empty thread takes its place because the destructor joins again, and joining a thread twice
    // throws. The call blocks until the client has answered or hung up.
    thread_.join();
    thread_ = std::thread([] {});
    return answer_;
  }

 private:
  // A packet is a payload behind four bytes: its length in three bytes, lowest first, then the
  // sequence number. A payload of 300 bytes, 0x12c, gets the length bytes 2c 01 00.
  static void Send(int fd, uint8_t sequence, const std::string& payload) {
    std::string packet(4, '\0');
    packet[0] = static_cast<char>(payload.size() & 0xff);
    packet[1] = static_cast<char>((payload.size() >> 8) & 0xff);
    packet[2] = static_cast<char>((payload.size() >> 16) & 0xff);
    packet[3] = static_cast<char>(sequence);
    packet += payload;
    (void)!::write(fd, packet.data(), packet.size());
  }
  // The reverse of Send. The sequence number in the fourth byte is ignored. False means that the
  // client closed the connection before a whole packet had arrived.
  static bool Receive(int fd, std::string& payload) {
    unsigned char header[4];
    if (!ReadAll(fd, header, 4)) return false;
    size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
    payload.assign(length, '\0');
    return ReadAll(fd, payload.data(), length);
  }
  static bool ReadAll(int fd, void* buffer, size_t length) {
    auto* at = static_cast<char*>(buffer);
    // A read may return fewer bytes than asked for, so it is repeated until the buffer is full.
    // Zero means the other side has closed and ends the loop like an error.
    while (length > 0) {
      ssize_t n = ::read(fd, at, length);
      if (n <= 0) return false;
      at += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }
  // Writes the lowest bytes first: Int(42, 4) gives 2a 00 00 00. Higher bytes that do not fit are
  // dropped, which the greeting uses to send half of the capabilities at a time.
  static std::string Int(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
  }

  // Serves a single connection by a fixed script: greeting, the client's login, the switch
  // request, the client's answer, OK, and one statement. At any step where the client hangs up,
  // the rest is skipped.
  void Serve() {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const uint32_t capabilities = 0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x20000 | 0x80000;
    // The handshake sends the 20 bytes of the scramble in two pieces, 8 near the start and 12 near
    // the end. The switch request below repeats them joined together.
    const std::string scramble1 = "abcdefgh", scramble2 = "ijklmnopqrst";
    // The zero bytes are appended as single characters, because inside a string literal the first
    // of them would end the text.
    std::string greeting = std::string(1, '\x0a') + "5.5.5-10.11.0-MariaDB" + '\0' + Int(42, 4) + scramble1 +
                           '\0' + Int(capabilities & 0xffff, 2) + '\x2d' + Int(2, 2) +
                           Int(capabilities >> 16, 2) + '\x15' + std::string(10, '\0') + scramble2 + '\0' +
                           "mysql_native_password" + '\0';
    // The sequence numbers alternate between the two sides within one exchange: greeting 0, login
    // 1, switch request 2, answer 3, OK 4. A wrong number makes the client drop the connection.
    Send(fd, 0, greeting);
    std::string payload;
    if (Receive(fd, payload)) {
      Send(fd, 2, std::string(1, '\xfe') + "mysql_clear_password" + '\0' + scramble1 + scramble2 + '\0');
      // A client that refuses the method closes instead of answering. Receive then returns false
      // and answer_ stays empty.
      if (Receive(fd, payload)) {
        answer_ = payload;
        // The length is given because the packet begins with a zero byte; built from the literal
        // alone, the string would be empty.
        const std::string ok("\x00\x00\x00\x02\x00\x00\x00", 7);
        Send(fd, 4, ok);
        // The client's session set-up statement comes next, the first of the connection.
        if (Receive(fd, payload) && !payload.empty() && payload[0] == '\x03') Send(fd, 1, ok);
      }
    }
    ::close(fd);
  }

  int listener_;
  unsigned port_ = 0;
  std::thread thread_;
  std::string answer_;
};

TEST(ClearTextPasswordTest, SentOnlyWhenAllowed) {
  const std::string password = "clear-secret-41";
  {
    ClearTextServer server;
    Pool pool(ConnectionSettings{"user", password, "127.0.0.1", server.port(), "", false});
    auto connection = pool.Open(Context::WithTimeout(5s));
    ASSERT_FALSE(connection.has_value());
    // The refusal has to come from the client itself, since this server never rejects a login.
    EXPECT_EQ(connection.error().Code(), 5010) << connection.error().Message();
    EXPECT_EQ(connection.error().Message().find(password), std::string::npos);
    // Checked at the receiving end: the error message could be free of the password although it
    // had gone over the wire.
    EXPECT_EQ(server.Answer().find(password), std::string::npos);
  }
  {
    ClearTextServer server;
    // The last setting is the only difference from the block above, so it alone decides whether
    // the password is sent.
    Pool pool(ConnectionSettings{"user", password, "127.0.0.1", server.port(), "", true});
    auto connection = pool.Open(Context::WithTimeout(5s));
    EXPECT_TRUE(connection.has_value()) << connection.error().Message();
    // The method sends the password as it is, followed by a zero byte, and the comparison covers
    // the whole payload, so nothing else may be sent along.
    EXPECT_EQ(server.Answer(), password + '\0');
  }
}

}  // namespace
}  // namespace lorvex::store::testing
