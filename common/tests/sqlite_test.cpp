/*
 * Checks the SQLite wrappers on a fresh in-memory database per test. Rows are written through
 * statements and transactions, and a row count shows what reached the table. Bad input has to end
 * in a DatabaseError, at the bind or at the read.
 */
#include "common/sqlite.h"

#include <gtest/gtest.h>

#include <string>

using tpv::common::DatabaseError;
using tpv::common::Statement;
using tpv::common::Transaction;

namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    tpv::common::exec(db_, "CREATE TABLE t (v TEXT)");
  }
  // sqlite3_close leaves the database open while prepared statements remain; the Statement objects
  // here are locals, destroyed before this runs.
  void TearDown() override { sqlite3_close(db_); }
  std::int64_t rows() {
    Statement s(db_, "SELECT COUNT(*) FROM t");
    s.step();
    return s.int64(0);
  }
  sqlite3* db_ = nullptr;
};

// A bind SQLite refuses must stop the write, not run it with a NULL in the
// value's place.
TEST_F(SqliteTest, RefusedBindThrowsWithSqliteText) {
  Statement s(db_, "INSERT INTO t (v) VALUES (?1)");
  try {
    s.bind(2, std::string("x"));
    FAIL() << "bind past the last parameter was accepted";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "column index out of range");
  }
  // SQLite numbers parameters from 1, so 0 is out of range too.
  EXPECT_THROW(s.bind(0, std::int64_t{1}), DatabaseError);
  EXPECT_THROW(s.bindNull(5), DatabaseError);
  EXPECT_EQ(rows(), 0);
}

TEST_F(SqliteTest, TextOverTheLengthLimitIsRefusedAtBind) {
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 16);
  Statement s(db_, "INSERT INTO t (v) VALUES (?1)");
  // 64 bytes exceed the limit of 16. The statement must stay usable after the refusal, as the
  // short value then shows.
  EXPECT_THROW(s.bind(1, std::string(64, 'a')), DatabaseError);
  s.bind(1, std::string("short"));
  s.run();
  EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    Transaction tx(db_, true);
    Statement(db_, "INSERT INTO t (v) VALUES ('a')").run();
  }
  EXPECT_EQ(rows(), 0);
  {
    Transaction tx(db_, true);
    Statement(db_, "INSERT INTO t (v) VALUES ('b')").run();
    tx.commit();
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteTest, TextReadRejectsInvalidUtf8) {
  // C3 opens a two-byte sequence, but 28 is no continuation byte. The CAST stores the bytes
  // unchecked, so the read has to catch them.
  Statement(db_, "INSERT INTO t (v) VALUES (CAST(x'C328' AS TEXT))").run();
  Statement s(db_, "SELECT v FROM t");
  ASSERT_TRUE(s.step());
  EXPECT_THROW(s.text(0), DatabaseError);
}

}  // namespace
