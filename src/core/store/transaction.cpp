#include "core/store/transaction.hpp"

#include <utility>

namespace j4::core::store {

Result<Transaction> Transaction::begin(Connection& connection, TransactionMode mode) {
  auto begun = connection.exec(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!begun) return std::unexpected(std::move(begun.error()));
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  if (connection_ != nullptr) (void)rollback();
}

Status Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(Error::message("transaction already ended"));
  auto committed = connection_->exec("COMMIT");
  if (!committed) {
    (void)rollback();
    return committed;
  }
  connection_ = nullptr;
  return {};
}

Status Transaction::rollback() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return std::unexpected(Error::message("transaction already ended"));
  // Some failures (a full disk, an I/O error) end the transaction inside SQLite;
  // there is then nothing left to roll back.
  if (connection->autocommit()) return {};
  return connection->exec("ROLLBACK");
}

}  // namespace j4::core::store
