/*
 * Failures either throw an exception that carries its name, or print one line and abort.
 */
#include "platform/runtime/exception.h"

#include <cstdio>
#include <cstdlib>

namespace objc {

// The base is built first, so `name` is read before it is moved.
Exception::Exception(std::string name, const std::string& reason)
    : std::runtime_error(name + ": " + reason), name_(std::move(name)) {}

void raise(const char* name, const std::string& reason) { throw Exception(name, reason); }

void fatal(const std::string& what) noexcept {
  std::fprintf(stderr, "fatal: %s\n", what.c_str());
  std::abort();
}

}  // namespace objc
