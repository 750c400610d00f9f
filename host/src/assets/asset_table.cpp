/*
 * Finds entries in the sorted asset table and turns file bytes into brotli streams and back.
 * find_exact() yields the entry, whose stream is then unpacked whole by decompress() or only at
 * its beginning by head(). compress() makes such streams, and content_digest() computes the tag
 * recorded beside them. No state is kept between calls.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <stdexcept>

namespace orv::assets {

const AssetEntry* find_exact(AssetTable table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound stops at the first path not less than the wanted one, so a miss can land on a
  // neighbour: in a table of "/a" and "/c", a search for "/b" stops at "/c".
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::string decompress(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  // Goes in as the room available and comes back as the count written. A stream longer than
  // entry.size fails for lack of room, a shorter one on the comparison below.
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(entry.compressed_size, entry.data, &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    throw std::runtime_error("damaged asset: " + std::string(entry.path));
  }
  return out;
}

std::string head(const AssetEntry& entry, std::size_t n) {
  n = std::min(n, entry.size);
  std::string out(n, '\0');
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) throw std::runtime_error("out of memory");
  std::size_t in_left = entry.compressed_size;
  const uint8_t* in = entry.data;
  std::size_t out_left = n;
  auto* next_out = reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The whole stream is on offer from the start, so a call for more input means it was cut short;
  // the loop then ends with what was decoded so far. For n = 0 nothing is decoded.
  while (out_left > 0 && r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
    r = BrotliDecoderDecompressStream(st, &in_left, &in, &out_left, &next_out, nullptr);
  BrotliDecoderDestroyInstance(st);
  if (r == BROTLI_DECODER_RESULT_ERROR) throw std::runtime_error("damaged asset: " + std::string(entry.path));
  out.resize(n - out_left);
  return out;
}

std::uint64_t content_digest(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  // Read as unsigned: a negative char would be sign-extended and flip the upper bits of h as well.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(bytes.size() + 1024);  // the bound is 0 only on overflow
  std::size_t encoded = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                             &encoded, reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(encoded);
  return out;
}

}  // namespace orv::assets
