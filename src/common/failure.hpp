#pragma once

#include <cstddef>
#include <exception>
#include <source_location>
#include <string>

namespace gorvu {

// A violated condition inside a routine. The binding layer turns it into the Python
// InternalFailureException carrying exactly `what()`.
class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message,
                           std::source_location where = std::source_location::current());

  const char* what() const noexcept override { return message_.c_str(); }
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

[[noreturn]] void fail(std::string message,
                       std::source_location where = std::source_location::current());

std::string index_out_of_bounds_message(std::size_t length, std::size_t index);

// Texts shared by several routines.
inline constexpr const char* kShapeTooLarge =
    "shape too large: the product of the axis lengths overflows the signed size type";
inline constexpr const char* kCapacityOverflow = "capacity overflow";

std::string absent_value_message(const std::string& detail);

}  // namespace gorvu
