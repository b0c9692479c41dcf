#pragma once

// Checks one RSA-PSS signature over bytes fed in pieces: SHA-256 digest, MGF1 with SHA-256, the
// salt length taken from the signature (a 32-byte salt and the longest possible one both verify).
// The key is an RSA public key in PKCS#1 RSAPublicKey DER form (270 bytes for 2048 bits). One key
// per verification: init, update as often as needed, verify; verify and reset release the key.
// The methods are virtual so that a test can watch the calls. Any thread; one object per thread.

#include <cstddef>

struct evp_pkey_st;
struct evp_md_ctx_st;

class SignatureVerifier
{
public:
    SignatureVerifier() = default;
    virtual ~SignatureVerifier();
    SignatureVerifier(const SignatureVerifier &) = delete;
    SignatureVerifier &operator=(const SignatureVerifier &) = delete;

    // Reads the key and sets up the verification. False when a key is held already, the key does
    // not read, or the verification cannot be set up.
    virtual bool init(const unsigned char *key, size_t length);
    // Adds bytes to the signed message; false without a key or when the digest fails.
    virtual bool update(const unsigned char *bytes, size_t length);
    // Whether the signature is valid for the message fed so far; releases the key either way.
    virtual bool verify(const unsigned char *signature, size_t length);
    // Drops the key and the message without a verdict.
    void reset();

private:
    evp_pkey_st *m_key = nullptr;
    evp_md_ctx_st *m_context = nullptr;
};
