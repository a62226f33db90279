/*
 * Builds and throws the module's failures and words the messages that several routines share.
 */
#include "core/failure.hpp"

#include <utility>

namespace gorvu {

InternalFailure::InternalFailure(std::string message, std::source_location where)
    : message_(std::move(message)), where_(where) {}

void fail(std::string message, std::source_location where) {
  // The default location is evaluated where fail is called, so it must be passed on here;
  // otherwise the exception would record this line instead of the caller's.
  throw InternalFailure(std::move(message), where);
}

void reject_value(std::string message) { throw InvalidArgument(std::move(message)); }

std::string index_out_of_bounds_message(std::size_t length, std::size_t index) {
  return "index out of bounds: the len is " + std::to_string(length) + " but the index is " +
         std::to_string(index);
}

std::string absent_value_message(const std::string& detail) {
  return "a required value was absent: " + detail;
}

std::string shape_text(std::size_t rows, std::size_t cols) {
  std::string text = "(";
  text += std::to_string(rows);
  text += ", ";
  text += std::to_string(cols);
  text += ")";
  return text;
}

}  // namespace gorvu
