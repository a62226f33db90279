#pragma once

#include <string>
#include <utility>

namespace gorvu {

// An exception of the standard kind `Base` that carries the text the binding layer shows.
template <typename Base>
class MessageError : public Base {
 public:
  explicit MessageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace gorvu
