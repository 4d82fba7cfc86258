/*
 * Holds an error as a chain of texts, outermost first; contexts are inserted at the front, so the
 * code or cause stays last.
 */
#include "core/util/error.hpp"

namespace j4::core {

Error Error::code(std::string code) { return Error(true, std::move(code)); }

Error Error::message(std::string text) { return Error(false, std::move(text)); }

Error Error::with_context(std::string context) const& {
  // Copies, so the original is left as it was.
  Error copy = *this;
  return std::move(copy).with_context(std::move(context));
}

Error Error::with_context(std::string context) && {
  chain_.insert(chain_.begin(), std::move(context));
  return std::move(*this);
}

const std::string& Error::code_text() const {
  // A static empty text, so the returned reference outlives the call.
  static const std::string none;
  return is_code_ ? chain_.back() : none;
}

std::string Error::display() const {
  std::string out;
  for (const auto& part : chain_) {
    if (!out.empty()) out += ": ";
    out += part;
  }
  return out;
}

}  // namespace j4::core
