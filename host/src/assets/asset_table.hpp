// The page's files, embedded in the executable: each entry an absolute path
// and the file's bytes, brotli-compressed. Entries are sorted by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::assets {

struct AssetEntry {
  std::string_view path;             // "/app/index.html"
  const unsigned char* data;         // brotli stream
  std::size_t compressed_size;
  std::size_t size;                  // size of the original file
  std::uint64_t digest;              // content_digest() of the original file
};

using AssetTable = std::span<const AssetEntry>;

// The table linked into this executable (generated from build/page).
AssetTable embedded_table();

// Exact-path search in a table sorted by path.
const AssetEntry* find_exact(AssetTable table, std::string_view path);

// The original bytes of an entry. Throws std::runtime_error on a damaged
// stream or a size that does not match the recorded one.
std::string decompress(const AssetEntry& entry);

// The first `n` original bytes of an entry (fewer for a shorter file),
// decoding only as much of the stream as they need: enough to recognise a
// file's type without unpacking all of it.
std::string head(const AssetEntry& entry, std::size_t n);

// FNV-1a (64 bit) of a file's bytes: the entity tag it is served with, and
// the check that an entry decompresses to what was packed.
std::uint64_t content_digest(std::string_view bytes);

// Brotli at the strength used for the table (the packer and tests share it).
std::string compress(std::string_view bytes);

}  // namespace orv::assets
