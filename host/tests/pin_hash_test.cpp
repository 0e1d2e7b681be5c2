// PINs are stored in the web client's own text form, so hashes written by
// either side check on the other. The fixtures were computed apart from this
// code: python3 -c "import hashlib,base64; s=b'sal-de-prueba-16';
// print(base64.b64encode(hashlib.pbkdf2_hmac('sha256', b'1234', s, N, 32)))".
#include <gtest/gtest.h>

#include "pin_hash.h"

namespace tpv::host {
namespace {

const std::string kSalt = "sal-de-prueba-16";
const std::string k1000 = "pbkdf2-sha256$1000$c2FsLWRlLXBydWViYS0xNg==$ZW8loj+HJ8Eox1pw1qHgZrrY6cXKIFZRMd7ZGUb2XMs=";
const std::string k210000 =
    "pbkdf2-sha256$210000$c2FsLWRlLXBydWViYS0xNg==$qEavB7GD012ytP28Pu5qlAWhqxSLNK8HIAdv6Bfm5W8=";

TEST(PinHash, MatchesTheClientsFormByteForByte) {
  EXPECT_EQ(hashPinWithSalt("1234", kSalt, 1000), k1000);
  // The stored text carries its own rounds: the client's 210 000 check here.
  EXPECT_TRUE(verifyPin("1234", k210000).matches);
  EXPECT_FALSE(verifyPin("1235", k210000).matches);
}

TEST(PinHash, FreshHashesUseTheDefaultRoundsAndARandomSalt) {
  const std::string a = hashPin("5678", 1000);
  const std::string b = hashPin("5678", 1000);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u);
  EXPECT_EQ(a.size(), std::string("pbkdf2-sha256$1000$").size() + 24 + 1 + 44);  // 16 and 32 bytes in base64
  EXPECT_TRUE(verifyPin("5678", a).matches);
  EXPECT_FALSE(verifyPin("5678", a).legacy);
  EXPECT_EQ(kPinIterations, 210000);
}

TEST(PinHash, StoredTextsThatNeverMatch) {
  const struct {
    std::string stored;
    const char* why;
  } cases[] = {
      {"", "no PIN yet"},
      {"pbkdf2-sha256$0$c2FsLWRlLXBydWViYS0xNg==$ZW8loj+HJ8Eox1pw1qHgZrrY6cXKIFZRMd7ZGUb2XMs=", "no rounds"},
      {"pbkdf2-sha256$99999999$c2FsLWRlLXBydWViYS0xNg==$ZW8loj+HJ8Eox1pw1qHgZrrY6cXKIFZRMd7ZGUb2XMs=", "too many rounds"},
      {"pbkdf2-sha256$1000$c2FsLWRlLXBydWViYS0xNg==$", "no hash"},
      {"pbkdf2-sha256$1000$@@@@$ZW8loj+HJ8Eox1pw1qHgZrrY6cXKIFZRMd7ZGUb2XMs=", "salt not base64"},
      {"pbkdf2-sha256$1000$c2FsLWRlLXBydWViYS0xNg==", "hash missing"},
      {"pbkdf2-sha256$1000$c2FsLWRlLXBydWViYS0xNg==$ZW8loj+HJ8Eox1pw1qHgZrrY6cXKIFZRMd7ZGUb2XMs=$x", "extra part"},
      {"pbkdf2-sha256$1e3$c2FsLWRlLXBydWViYS0xNg==$ZW8loj+HJ8Eox1pw1qHgZrrY6cXKIFZRMd7ZGUb2XMs=", "rounds not digits"},
  };
  for (const auto& c : cases) EXPECT_FALSE(verifyPin("1234", c.stored).matches) << c.why;
}

TEST(PinHash, LegacyDigitsMatchExactlyAndAskForAnUpgrade) {
  EXPECT_TRUE(verifyPin("1234", "1234").matches);
  EXPECT_TRUE(verifyPin("1234", "1234").legacy);
  EXPECT_FALSE(verifyPin("123", "1234").matches);
  EXPECT_FALSE(verifyPin("12345", "1234").matches);
  EXPECT_FALSE(verifyPin("", "").matches);
}

TEST(PinHash, FormatIsFourDigits) {
  for (const char* good : {"0000", "1234", "9999"}) EXPECT_TRUE(isPinFormat(good)) << good;
  for (const char* bad : {"", "123", "12345", "12a4", " 123", "１２３４"}) EXPECT_FALSE(isPinFormat(bad)) << bad;
}

}  // namespace
}  // namespace tpv::host
