#pragma once

#include <cstddef>
#include <exception>
#include <source_location>
#include <string>

#include "core/message_error.hpp"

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

// Bad input to a function outside __all__ (structure_tensor and the others that follow NumPy's
// conventions), reported the way NumPy does: the binding layer raises ValueError with exactly this
// text.
class InvalidArgument : public MessageError<std::exception> {
  using MessageError::MessageError;
};

[[noreturn]] void reject_value(std::string message);

// Texts shared by several routines.
std::string index_out_of_bounds_message(std::size_t length, std::size_t index);
std::string absent_value_message(const std::string& detail);
std::string shape_text(std::size_t rows, std::size_t cols);
inline constexpr const char* kShapeTooLarge =
    "shape too large: the product of the axis lengths overflows the signed size type";
inline constexpr const char* kCapacityOverflow = "capacity overflow";

}  // namespace gorvu
