/*
 * Loads libcrypto at run time and fills a table of function pointers, once per process. Callers
 * get the complete table or null, so one null check covers every function in it.
 */
#include "platform/libcrypto.h"

#include <dlfcn.h>

#include "platform/log.h"

#ifndef TESMO_LIBCRYPTO_SONAME
#error "TESMO_LIBCRYPTO_SONAME names the libcrypto the build found (platform/CMakeLists.txt)"
#endif

namespace platform {

namespace {

const Logger kLog(QStringLiteral("LibCrypto"));

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  // The field's own type drives the cast, so its declaration must match the library's function
  // exactly; nothing checks this at run time.
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (!function) kLog(QStringLiteral("%1 has no %2").arg(QLatin1String(TESMO_LIBCRYPTO_SONAME), QLatin1String(name)));
  return function != nullptr;
}

const LibCrypto* open() {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded afterwards.
  void* library = dlopen(TESMO_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    kLog(QStringLiteral("cannot open %1: %2").arg(QLatin1String(TESMO_LIBCRYPTO_SONAME), QString::fromLocal8Bit(dlerror())));
    return nullptr;
  }
  static LibCrypto functions;
  bool found = true;
// bind() stands before && so that it runs even after a failure: two missing functions give two log
// lines.
#define TESMO_BIND(name) found = bind(library, #name, functions.name) && found
  TESMO_BIND(OPENSSL_init_crypto);
  TESMO_BIND(BIO_new_mem_buf);
  TESMO_BIND(BIO_free);
  TESMO_BIND(PEM_read_bio_PUBKEY);
  TESMO_BIND(EVP_PKEY_free);
  TESMO_BIND(EVP_PKEY_get_base_id);
  TESMO_BIND(EVP_MD_CTX_new);
  TESMO_BIND(EVP_MD_CTX_free);
  TESMO_BIND(EVP_sha256);
  TESMO_BIND(EVP_DigestVerifyInit);
  TESMO_BIND(EVP_DigestVerifyUpdate);
  TESMO_BIND(EVP_DigestVerifyFinal);
  TESMO_BIND(EVP_DigestVerify);
#undef TESMO_BIND
  // The library stays open: what it registered (its exit handler, its threads' state) needs it.
  return found ? &functions : nullptr;
}

}  // namespace

const LibCrypto* libCrypto() {
  // Initialised once even with concurrent first callers. A failure is kept too: null stays null
  // without another attempt.
  static const LibCrypto* const functions = open();
  return functions;
}

}  // namespace platform
