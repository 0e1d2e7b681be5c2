#include "bridge/startup_checks.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace aeat {

namespace {

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct Pkcs12Free {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};

}  // namespace

std::optional<std::string> checkPkcs12(const std::filesystem::path& file, const std::string& password) {
  std::unique_ptr<FILE, FileClose> in(std::fopen(file.c_str(), "rb"));
  if (!in) return "no se puede abrir el certificado indicado en PFX_PATH (" + file.string() + ")";
  std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_fp(in.get(), nullptr));
  if (!p12) {
    ERR_clear_error();
    return "el fichero indicado en PFX_PATH (" + file.string() + ") no es un certificado PKCS#12 (.p12 / .pfx)";
  }
  if (PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), password.c_str(), -1)) {
    ERR_clear_error();
    return "la contraseña del certificado (PFX_PASSWORD) no es correcta para " + file.string();
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const bool parsed = PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &chain) == 1;
  const bool complete = parsed && key && cert;
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(chain, X509_free);
  ERR_clear_error();
  if (!parsed)
    return "no se puede leer el certificado " + file.string() +
           " con la contraseña de PFX_PASSWORD (contraseña incorrecta o cifrado no admitido)";
  if (!complete) return "el certificado " + file.string() + " no contiene a la vez el certificado y su clave privada";
  return std::nullopt;
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& file) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("no se puede crear " + file.string() + ": " + std::strerror(errno));
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK)
      throw std::runtime_error("otro aeat-bridge ya está usando este libro de registros (" + file.string() +
                               "); no se arranca un segundo puente sobre el mismo libro");
    throw std::runtime_error("no se puede bloquear " + file.string() + ": " + std::strerror(error));
  }
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace aeat
