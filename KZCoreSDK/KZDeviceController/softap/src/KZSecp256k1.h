#pragma once
// secp256k1 key agreement in the formats the device firmware uses (those of micro-ecc):
// public key = X||Y, 64 bytes big-endian (the uncompressed point without its 0x04 prefix),
// private key = 32 bytes, shared secret = the 32-byte X coordinate with no key derivation.
#include <cstdint>

namespace KZSecp256k1 {

bool makeKey(uint8_t publicKey[64], uint8_t privateKey[32]);
// False when the peer's key is not a point of the curve, or the agreement fails.
bool sharedSecret(const uint8_t peerPublicKey[64], const uint8_t privateKey[32], uint8_t secret[32]);

}  // namespace KZSecp256k1
