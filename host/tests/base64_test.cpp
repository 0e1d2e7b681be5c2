/*
 * Checks that decodeBase64 returns the exact bytes of padded text and throws Base64Error for
 * anything malformed.
 */
#include <gtest/gtest.h>

#include "base64.h"

namespace tpv::host {
namespace {

TEST(Base64, DecodesStandardPaddedText) {
  // The zero byte is built with a count, because a "\0" literal would convert to an empty string.
  const std::pair<const char*, std::string> cases[] = {
      {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"+/8=", "\xfb\xff"}, {"AA==", std::string(1, '\0')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeBase64(in), out) << in;
}

TEST(Base64, RejectsMalformedText) {
  // The last two have correct padding but leftover bits that are not zero: R is 17, binary 010001,
  // and "QR==" uses only its top two bits.
  for (const char* bad : {"Q", "QQ=", "QQ", "Q===", "====", "QQ==QUJD", "Q=Q=", "QUJ-", "QU_D", "QU D", "QR==", "QUJ="})
    EXPECT_THROW(decodeBase64(bad), Base64Error) << bad;
}

}  // namespace
}  // namespace tpv::host
