/*
 * Table tests for three helpers whose output must match to the character: amounts as text, NIF
 * control characters and the QR link.
 */
#include <gtest/gtest.h>

#include "amounts.h"
#include "bridge/nif.h"
#include "qr_link.h"

using namespace aeat;

TEST(Amounts, FormatsCentsAsAeatWantsThem) {
  // 1.005 is stored just below its decimal value and 1.005 * 100 gives 100.49999999999999, so
  // plain rounding would print 1.00 instead of 1.01.
  const struct {
    double euros;
    const char* text;
  } cases[] = {{12.1, "12.10"}, {0, "0.00"}, {1.005, "1.01"}, {45.5, "45.50"}, {0.07, "0.07"},
               {-3.2, "-3.20"}, {123456789.99, "123456789.99"}, {2.675, "2.68"}};
  for (const auto& c : cases) EXPECT_EQ(formatAmount(c.euros), c.text) << c.euros;
}

TEST(Amounts, RefusesValuesAeatCannotHold) {
  EXPECT_FALSE(toCents(1e13));
  EXPECT_FALSE(toCents(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(toCents(std::numeric_limits<double>::infinity()));
}

TEST(Nif, ChecksControlCharacters) {
  // For the DNI, 12345678 mod 23 is 14, which selects Z.
  const struct {
    const char* nif;
    bool valid;
  } cases[] = {
      {"12345678Z", true},  {"12345678A", false},  // DNI
      {"X1234567L", true},  {"X1234567A", false},  // NIE
      {"B12345674", true},  {"B12345675", false},  // CIF with digit control
      {"Q2826000H", true},  {"Q2826000A", false},  // CIF with letter control
      {"89890001K", true},                          // AEAT's own sample
      {"1234567Z", false},  {"12345678-Z", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidSpanishNif(c.nif), c.valid) << c.nif;
}

TEST(QrLink, EncodesEveryValueInUtf8) {
  // A bare & would end numserie early, so it becomes %26; ñ is two bytes in UTF-8, hence %C3%B1.
  EXPECT_EQ(qrUrl("https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR", "89890001K", "12345678&G33 ñ", "01-09-2024",
                  "241.40"),
            "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K&numserie=12345678%26G33%20%C3%B1"
            "&fecha=01-09-2024&importe=241.40");
}
