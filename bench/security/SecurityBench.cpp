// Cost of the helpers on the request path (request keys, signatures, query escaping) and of the ciphers.
#include <benchmark/benchmark.h>

#include "DES.h"
#include "URICode.h"
#include "platform/Base64.h"
#include "platform/Cipher.h"
#include "platform/Digest.h"
#include "platform/Rsa.h"

using namespace platform;

static void Md5Hex(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(md5Hex(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// The short input shows mostly the fixed cost of a call, the long one the cost per byte.
BENCHMARK(Md5Hex)->Arg(64)->Arg(4096);

static void Base64RoundTrip(benchmark::State& state) {
  Bytes data(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(base64Decode(base64Encode(data)));
  // Only the raw bytes are counted, once for encoding and decoding together, so the rate is that
  // of the whole round trip.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Base64RoundTrip)->Arg(64)->Arg(4096);

static void EscapeURIComponent(benchmark::State& state) {
  // Mixes two three-byte UTF-8 characters, a space and reserved marks with plain letters. The &
  // also ends the last hex escape; a hex digit there would be read into it.
  std::string text = "name=\xE4\xBD\xA0\xE5\xA5\xBD&value=a b/c?d";
  for (auto _ : state) benchmark::DoNotOptimize(URICode::escapeURIComponent(text));
}
BENCHMARK(EscapeURIComponent);

static void TripleDesEncrypt(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  // The key has 24 characters, the length of three 8-byte DES keys.
  for (auto _ : state) benchmark::DoNotOptimize(DES::doCipher(text, "123456789012345678901234", 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(TripleDesEncrypt)->Arg(64)->Arg(4096);

static void DesEcb(benchmark::State& state) {
  Bytes key = bytesOf("12345678"), data(4096, 1);
  for (auto _ : state) benchmark::DoNotOptimize(crypt(CipherAlgorithm::DES, CipherOperation::Encrypt, key, data));
  // 4096 repeats the size of data above; the two must change together.
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(DesEcb);

static void Rsa1024Encrypt(benchmark::State& state) {
  // The key pair is made before the loop, so its slow generation is not timed.
  auto key = RsaKey::generate(1024)->publicKey();
  // A 1024-bit key works on 128-byte blocks; 100 bytes leave 28 for padding.
  Bytes plain(100, 'p');
  for (auto _ : state) benchmark::DoNotOptimize(key->encrypt(plain));
}
BENCHMARK(Rsa1024Encrypt);
