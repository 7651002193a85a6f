#pragma once

#include <stdexcept>
#include <string>

// Failures that are the caller's fault. The host answers every member of this family with
// status 400 and {"error": message}; anything else thrown from a route becomes a 500.
class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

// A JSON value met where another kind was needed (a text where a number must be, ...).
class TypeMismatch : public UserError {
 public:
  using UserError::UserError;
};

// A request body or stored text that is not JSON, or not valid UTF-8.
class JsonSyntaxError : public UserError {
 public:
  using UserError::UserError;
};

// The answer writer refused a value (NaN or an infinity) before anything was sent.
class NonFiniteNumber : public UserError {
 public:
  using UserError::UserError;
};

// A failure of the remote trend service, carrying the code that service reported.
class ServerError : public UserError {
 public:
  ServerError(const std::string& message, std::string code)
      : UserError(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};
