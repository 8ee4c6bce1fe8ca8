#include <brotli/decode.h>

#include <memory>

#include "webshell/context.hpp"

namespace webshell {

const Asset* AssetTable::find(std::string_view key) const {
  for (const auto& a : entries)
    if (a.key == key) return &a;
  return nullptr;
}

std::optional<std::string> AssetTable::decompress(const Asset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const std::uint8_t* in = asset.brotli.data();
  std::size_t in_left = asset.brotli.size();
  std::uint8_t buffer[16384];
  while (true) {
    std::uint8_t* next_out = buffer;
    std::size_t out_left = sizeof buffer;
    auto result =
        BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - out_left);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored form is not what was packed.
        return in_left == 0 ? std::optional<std::string>(std::move(out)) : std::nullopt;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      default:  // an error, or a stream cut short
        return std::nullopt;
    }
  }
}

}  // namespace webshell
