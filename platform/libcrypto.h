#pragma once
// OpenSSL's libcrypto, opened the first time one of its functions is needed instead of with the
// program. It is a large library: mapping and binding it took a couple of milliseconds of every
// start, for an update's signature check and the media's first preparation, which come later if at
// all. The network's and the media's TLS open it themselves when they first need it; the library
// is loaded once whichever asks first.
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace platform {

// The functions the program calls itself, by their OpenSSL names.
struct LibCrypto {
  decltype(&::OPENSSL_init_crypto) OPENSSL_init_crypto;
  decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
  decltype(&::BIO_free) BIO_free;
  decltype(&::PEM_read_bio_PUBKEY) PEM_read_bio_PUBKEY;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free;
  decltype(&::EVP_PKEY_get_base_id) EVP_PKEY_get_base_id;
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit;
  decltype(&::EVP_DigestVerifyUpdate) EVP_DigestVerifyUpdate;
  decltype(&::EVP_DigestVerifyFinal) EVP_DigestVerifyFinal;
  decltype(&::EVP_DigestVerify) EVP_DigestVerify;
};

// The library, opened on the first call (thread-safe); null when it or one of the functions
// cannot be found (logged once). It stays loaded for the process's life.
const LibCrypto* libCrypto();

}  // namespace platform
