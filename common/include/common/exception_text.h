#pragma once
// The text of an exception caught as std::exception_ptr (an HTTP library's
// exception handler hands one over), for a log line or an error answer.
#include <exception>
#include <string>

namespace common {

/** What the exception says; `fallback` for a null pointer or something that is not a std::exception. */
std::string exceptionText(std::exception_ptr error, const std::string& fallback);

}  // namespace common
