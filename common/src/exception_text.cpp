/*
 * Turns a captured exception into its what() text, or the fallback when there is none or it is no
 * std::exception.
 */
#include "common/exception_text.h"

namespace common {

std::string exceptionText(std::exception_ptr error, const std::string& fallback) {
  if (!error) return fallback;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return fallback;
  }
}

}  // namespace common
