#pragma once
// A transaction on a Connection that rolls back unless committed. It keeps a
// pointer to the connection: neither may be moved or dropped while it is open.

#include "core/store/connection.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

enum class TransactionMode {
  // "BEGIN": locks are taken as statements need them.
  Deferred,
  // "BEGIN IMMEDIATE": the write lock is taken before anything is read.
  Immediate,
};

class Transaction {
 public:
  // Begins a transaction. Fails with SQLite's error (busy past the time-out...).
  static Result<Transaction> begin(Connection& connection,
                                   TransactionMode mode = TransactionMode::Deferred);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Rolls back when neither committed nor rolled back.
  ~Transaction();

  // Commits. On failure the transaction is rolled back and the commit's error
  // is returned. Either way the transaction is over.
  Status commit();
  // Rolls back. Fails with SQLite's error; the transaction is over either way.
  Status rollback();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;  // null once over
};

}  // namespace j4::core::store
