/*
 * Checks that a std::exception yields its own message, while a thrown int or a null pointer yields
 * the caller's fallback.
 */
#include "common/exception_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ExceptionText, NamesWhatWasThrownOrFallsBack) {
  EXPECT_EQ(common::exceptionText(std::make_exception_ptr(std::runtime_error("disco lleno")), "desconocido"), "disco lleno");
  EXPECT_EQ(common::exceptionText(std::make_exception_ptr(42), "desconocido"), "desconocido");
  EXPECT_EQ(common::exceptionText(nullptr, "desconocido"), "desconocido");
}
