/*
 * Builds the embedded asset table from the front-end folder. Every regular file found recursively
 * is keyed by its path relative to the folder, given a content type from its extension, and
 * compressed with brotli at maximum quality, in text mode for text-like types. The result is
 * sorted by key, so the table does not depend on the order in which the file system lists files.
 */
#include "asset_packer.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <brotli/encode.h>

#include "platform/text.hpp"

namespace webshell::gen {
namespace fs = std::filesystem;
namespace {

// Reads the whole file as bytes; bad() separates a real read failure from the ordinary end of
// file.
std::vector<std::uint8_t> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError(file.string() + ": cannot be read");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) throw InputError(file.string() + ": read failed");
  return bytes;
}

// The output buffer is sized to the encoder's worst case for this input, so compression cannot run
// out of room; size goes in as the capacity, comes back as the bytes written, and the buffer is
// trimmed to it.
std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& data, bool text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             data.data(), &size, out.data()))
    throw InputError("brotli compression failed");
  out.resize(size);
  return out;
}

}  // namespace

// Matching is case-insensitive and needs a name longer than the extension, so "Index.HTML" gives
// "text/html" but a file named just ".png" gives "application/octet-stream", as does any unknown
// extension.
std::string_view mime_for(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  const std::string lower = platform::ascii_lower(file_name);
  for (const auto& [ext, mime] : kTypes)
    if (lower.size() > ext.size() && lower.ends_with(ext)) return mime;
  return "application/octet-stream";
}

namespace {

// Every regular file under the front-end folder.
std::vector<fs::path> asset_files(const fs::path& folder) {
  // The walk stops at the first listing error, which is then thrown; only entries that are regular
  // files are collected.
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw InputError(folder.string() + ": the front-end folder does not exist");
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) throw InputError(folder.string() + ": cannot be listed: " + ec.message());
  return files;
}

}  // namespace

std::vector<Asset> pack_assets(const fs::path& folder) {
  std::vector<Asset> assets;
  for (const auto& file : asset_files(folder)) {
    Asset a;
    a.key = "/" + file.lexically_relative(folder).generic_string();
    a.mime = std::string(mime_for(file.filename().string()));
    auto bytes = read_file(file);
    a.brotli = brotli(bytes, a.mime.starts_with("text/") || a.mime.ends_with("json") ||
                                 a.mime.ends_with("svg+xml"));
    assets.push_back(std::move(a));
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& x, const Asset& y) { return x.key < y.key; });
  return assets;
}

}  // namespace webshell::gen
