/*
 * Implements the verifier on OpenSSL's EVP digest-verify interface: init builds the key and a
 * digest context set up for PSS, update streams bytes into that context, and verify finishes it
 * and frees both. The two pointers are the only state. Both are null between verifications, and
 * init tests the key pointer to refuse a second key.
 */
#include "telemetry/signatureverifier.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>

SignatureVerifier::~SignatureVerifier()
{
    reset();
}

void SignatureVerifier::reset()
{
    EVP_MD_CTX_free(m_context);
    m_context = nullptr;
    EVP_PKEY_free(m_key);
    m_key = nullptr;
}

bool SignatureVerifier::init(const unsigned char *key, size_t length)
{
    // d2i_PublicKey takes its length as a long, so a length above LONG_MAX is refused here rather
    // than cut short.
    if (m_key || !key || length == 0 || length > size_t(LONG_MAX))
        return false;
    const unsigned char *reader = key;
    // The parser advances reader past the bytes it consumed, so a copy is passed and key itself is
    // left unchanged.
    m_key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &reader, long(length));
    if (!m_key) {
        ERR_clear_error();
        return false;
    }
    m_context = EVP_MD_CTX_new();
    EVP_PKEY_CTX *operation = nullptr; // owned by the digest context
    if (!m_context || EVP_DigestVerifyInit(m_context, &operation, EVP_sha256(), nullptr, m_key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(operation, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(operation, RSA_PSS_SALTLEN_AUTO) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(operation, EVP_sha256()) != 1) {
        // Frees whatever was built before the failing step, so a failed init leaves the object
        // ready for another init.
        reset();
        ERR_clear_error();
        return false;
    }
    return true;
}

bool SignatureVerifier::update(const unsigned char *bytes, size_t length)
{
    if (!m_context)
        return false;
    return EVP_DigestVerifyUpdate(m_context, bytes, length) == 1;
}

bool SignatureVerifier::verify(const unsigned char *signature, size_t length)
{
    // Without a context (after an earlier verify or a failed init) the answer is false, and
    // OpenSSL is not called.
    const bool valid = m_context && signature && EVP_DigestVerifyFinal(m_context, signature, length) == 1;
    reset();
    // A failed check leaves its reasons on this thread's error queue, where the next TLS
    // connection of the thread would find them.
    if (!valid)
        ERR_clear_error();
    return valid;
}
