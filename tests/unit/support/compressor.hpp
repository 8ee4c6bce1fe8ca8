#pragma once
// Compressed bodies for tests and figures that play a server sending gzip or deflate (zlib): made
// piece by piece, so that a body far larger than memory can be streamed.
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

class Compressor {
 public:
  enum class Format { gzip, zlib };

  explicit Compressor(Format format) {
    // 15 window bits make the zlib format; 16 more, the gzip format.
    const int bits = format == Format::gzip ? 15 + 16 : 15;
    if (deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2 failed");
  }
  ~Compressor() { deflateEnd(&z_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // The compressed bytes that `data` adds (possibly none yet).
  std::string feed(std::string_view data) { return run(data, Z_NO_FLUSH); }
  // The rest of the stream, trailer included.
  std::string finish() { return run({}, Z_FINISH); }

  // `data` compressed whole.
  static std::string of(std::string_view data, Format format) {
    Compressor c(format);
    std::string out = c.feed(data);
    return out + c.finish();
  }

 private:
  std::string run(std::string_view data, int flush) {
    std::string out;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    char buf[16384];
    int rc = Z_OK;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      rc = deflate(&z_, flush);
      out.append(buf, sizeof buf - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return out;
  }

  z_stream z_{};
};

}  // namespace test_support
