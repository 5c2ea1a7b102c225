/*
 * Compresses a whole buffer into one gzip member in a single deflate call, using a deflate state
 * kept per thread. Inflation takes a stream in pieces, with its state created on the first
 * non-empty piece. It counts output against the limit and restarts at each member end, so joined
 * members give one output. The first error is kept, and Feed and Finish return false after it.
 */
#include "platform/encoding/gzip.h"

#include <zlib.h>

#include <limits>

namespace encoding {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // deflate with a gzip wrapper
// Adding 32 lets inflate accept either a zlib or a gzip header.
constexpr int kAutoWindowBits = 15 + 32;  // inflate, detecting the wrapper
constexpr size_t kChunk = 16 * 1024;

std::string ZlibError(const char* what, int rc, const z_stream& zs) {
  std::string text = std::string("gzip: ") + what + " failed (" + std::to_string(rc) + ")";
  if (zs.msg != nullptr) {
    text += ": ";
    text += zs.msg;
  }
  return text;
}

// Setting up a deflate state costs about as much as compressing one bid request, so each thread
// keeps one and resets it between uses.
class Deflater {
 public:
  // A failed init stays in init_rc_ and is reported by each GzipCompress on this thread; the
  // destructor ends only a state that was set up.
  Deflater() {
    init_rc_ = deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                            Z_DEFAULT_STRATEGY);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (init_rc_ == Z_OK) {
      deflateEnd(&zs_);
    }
  }
  int init_rc() const { return init_rc_; }
  z_stream& Reset() {
    deflateReset(&zs_);
    return zs_;
  }

 private:
  z_stream zs_{};
  int init_rc_;
};

}  // namespace

GzipResult GzipCompress(std::string_view plain) {
  GzipResult out;
  // zlib takes input and output sizes as uInt, so a larger view cannot be handed over in one call.
  if (plain.size() > std::numeric_limits<uInt>::max()) {
    out.error = "gzip: input too large";
    return out;
  }
  thread_local Deflater deflater;
  if (deflater.init_rc() != Z_OK) {
    out.error = "gzip: deflateInit2 failed (" + std::to_string(deflater.init_rc()) + ")";
    return out;
  }
  z_stream& zs = deflater.Reset();
  // deflateBound sizes the output so that one Z_FINISH call can finish the member, so any result
  // other than Z_STREAM_END is treated as an error.
  out.data.resize(deflateBound(&zs, static_cast<uLong>(plain.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data.data());
  zs.avail_out = static_cast<uInt>(out.data.size());
  const int rc = deflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END) {
    out.error = ZlibError("deflate", rc, zs);
    out.data.clear();
    return out;
  }
  out.data.resize(zs.total_out);
  return out;
}

struct GzipInflater::State {
  z_stream zs{};
};

GzipInflater::GzipInflater(size_t limit) : limit_(limit) {}

GzipInflater::~GzipInflater() {
  if (state_ != nullptr) {
    inflateEnd(&state_->zs);
    delete state_;
  }
}

bool GzipInflater::Fail(std::string error) {
  error_ = std::move(error);
  return false;
}

bool GzipInflater::Feed(std::string_view piece, std::string& out) {
  if (!error_.empty()) {
    return false;
  }
  if (piece.empty()) {
    return true;
  }
  if (piece.size() > std::numeric_limits<uInt>::max()) {
    return Fail("gzip: input too large");
  }
  if (state_ == nullptr) {
    state_ = new State;
    const int rc = inflateInit2(&state_->zs, kAutoWindowBits);
    if (rc != Z_OK) {
      const std::string text = ZlibError("inflateInit2", rc, state_->zs);
      delete state_;
      state_ = nullptr;
      return Fail(text);
    }
  } else if (member_ended_) {
    inflateReset(&state_->zs);  // another member follows
  }
  fed_ = true;
  member_ended_ = false;
  z_stream& zs = state_->zs;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  zs.avail_in = static_cast<uInt>(piece.size());
  // Output passes through a 16 KiB stack buffer so the limit is checked before each slice reaches
  // `out`.
  char buf[kChunk];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof buf - zs.avail_out;
    // Since produced_ never passes limit_, limit_ - produced_ cannot wrap, where produced_ + got
    // could.
    if (got > limit_ - produced_) {
      return Fail("gzip: inflated data over " + std::to_string(limit_) + " bytes");
    }
    produced_ += got;
    out.append(buf, got);
    if (rc == Z_STREAM_END) {
      member_ended_ = true;
      // Input left after a member end starts another member, so the state is reset and inflation
      // goes on within this same call.
      if (zs.avail_in == 0) {
        return true;
      }
      inflateReset(&zs);
      member_ended_ = false;
      continue;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return Fail(ZlibError("inflate", rc, zs));
    }
    if (rc == Z_BUF_ERROR && got == 0 && zs.avail_in != 0) {
      return Fail(ZlibError("inflate", rc, zs));  // no progress possible: never spin
    }
    // When inflate filled the buffer exactly, the loop goes round again to collect the output it
    // may still hold.
    if (zs.avail_in == 0 && zs.avail_out != 0) {
      return true;  // everything taken; the rest comes with the next piece
    }
  }
}

bool GzipInflater::Finish() {
  if (!error_.empty()) {
    return false;
  }
  // An inflater fed nothing, or only empty pieces, finishes without error.
  if (fed_ && !member_ended_) {
    return Fail("gzip: unexpected end of data");
  }
  return true;
}

}  // namespace encoding
