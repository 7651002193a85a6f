/*
 * Compresses to gzip and decompresses from it with zlib. Deflater and Inflater own a z_stream and
 * end it when they leave scope, also when an error is thrown. Compression works in one pass into a
 * buffer sized by deflateBound, while decompression grows its output in 64 KiB steps and carries
 * on through concatenated members.
 */
#include "net/gzip.hpp"

#include <zlib.h>

#include <limits>

namespace net {
namespace {

// windowBits 15 with 16 added: a gzip header and trailer instead of a zlib one.
constexpr int GZIP_WINDOW = 15 + 16;
constexpr size_t CHUNK = 64 * 1024;

struct Deflater {
  z_stream stream{};
  explicit Deflater(int level) {
    if (deflateInit2(&stream, level, Z_DEFLATED, GZIP_WINDOW, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw GzipError("could not start gzip compression");
  }
  ~Deflater() { deflateEnd(&stream); }
};

struct Inflater {
  z_stream stream{};
  Inflater() {
    if (inflateInit2(&stream, GZIP_WINDOW) != Z_OK)
      throw GzipError("could not start gzip decompression");
  }
  ~Inflater() { inflateEnd(&stream); }
};

Bytef* input_bytes(std::string_view data) {
  // zlib declares next_in without const but only reads the input, so const is cast away.
  return reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
}

}  // namespace

std::string gzip_compress(std::string_view data, int level) {
  // avail_in is a uInt, so a larger input cannot be described to zlib in a single call.
  if (data.size() > std::numeric_limits<uInt>::max()) throw GzipError("data too large to compress");
  Deflater deflater(level);
  z_stream& z = deflater.stream;
  // deflateBound gives a worst-case size, so one Z_FINISH call is expected to reach Z_STREAM_END,
  // and anything else is treated as failure.
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = input_bytes(data);
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw GzipError("gzip compression failed");
  out.resize(z.total_out);
  return out;
}

std::string gunzip(std::string_view data) {
  if (data.size() > std::numeric_limits<uInt>::max()) throw GzipError("gzip data too large");
  std::string out;
  Inflater inflater;
  z_stream& z = inflater.stream;
  z.next_in = input_bytes(data);
  z.avail_in = uInt(data.size());
  if (data.empty()) throw GzipError("empty gzip data");
  while (true) {
    const size_t used = out.size();
    out.resize(used + CHUNK);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = uInt(CHUNK);
    const int status = inflate(&z, Z_NO_FLUSH);
    out.resize(used + CHUNK - z.avail_out);
    if (status == Z_STREAM_END) {
      if (z.avail_in == 0) return out;
      // Another member follows.
      if (inflateReset(&z) != Z_OK) throw GzipError("gzip decompression failed");
      continue;
    }
    // Z_BUF_ERROR with a full output chunk only means there was no room left, so the loop grows
    // the output and goes on.
    if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_out == 0))
      throw GzipError(std::string("not gzip data: ") + (z.msg ? z.msg : "corrupt stream"));
    // Input that is used up while output space remains means the stream needed more bytes, that
    // is, a truncated member.
    if (z.avail_in == 0 && z.avail_out != 0) throw GzipError("gzip data ends too early");
  }
}

}  // namespace net
